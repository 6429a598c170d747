#include "Prompts.h"

#include "TipsWidget.h"

#include <QFileDialog>
#include <QLabel>

Prompts::~Prompts() = default;

DialogPrompts& DialogPrompts::instance() {
    static DialogPrompts prompts;
    return prompts;
}

void DialogPrompts::notice(QWidget* parent, int tipType, const QString& message) {
    auto* tip = new TipsWidget(parent); // deletes itself when closed
    tip->tipType = tipType;
    tip->relayout();
    if (tipType == 6) tip->messageLabel->setText(message);
    tip->setAttribute(Qt::WA_ShowModal, true);
    tip->exec();
}

QString DialogPrompts::chooseFolder(QWidget* parent, const QString& caption, const QString& startDir) {
    QFileDialog dialog(parent, caption, startDir, QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setViewMode(QFileDialog::Detail);
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}
