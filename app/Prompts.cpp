#include "Prompts.h"

#include "CompleteWarn.h"
#include "TipsWidget.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

Prompts::~Prompts() = default;

DialogPrompts& DialogPrompts::instance() {
    static DialogPrompts prompts;
    return prompts;
}

void DialogPrompts::notice(QWidget* parent, int tipType, const QString& message) {
    if (tipType == 6 || tipType == 7)
        TipsWidget::showTip(parent, tipType, message);
    else
        TipsWidget::showTip(parent, tipType);
}

QString DialogPrompts::chooseFolder(QWidget* parent, const QString& caption, const QString& startDir) {
    const QString last = lastChosen.value(caption);
    const QString start = !last.isEmpty() && QFileInfo(last).isDir() ? last : startDir;
    QFileDialog dialog(parent, caption, start, QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setViewMode(QFileDialog::Detail);
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return QString();
    lastChosen.insert(caption, chosen.first());
    return chosen.first();
}

void DialogPrompts::waitNotice(QWidget* parent) {
    CompleteWarn::showWaitNotice(parent);
}

void DialogPrompts::critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}
