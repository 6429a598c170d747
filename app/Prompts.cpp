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

QString Prompts::chooseFolderFor(FolderUse use, QWidget* parent, const QString& caption) {
    const QString last = lastChosen.value(static_cast<int>(use));
    const QString chosen =
        chooseFolder(parent, caption, !last.isEmpty() && QFileInfo(last).isDir() ? last : QStringLiteral(".."));
    if (!chosen.isEmpty()) lastChosen.insert(static_cast<int>(use), chosen);
    return chosen;
}

QString DialogPrompts::chooseFolder(QWidget* parent, const QString& caption, const QString& startDir) {
    QFileDialog dialog(parent, caption, startDir, QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setViewMode(QFileDialog::Detail);
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

void DialogPrompts::waitNotice(QWidget* parent) {
    CompleteWarn::showWaitNotice(parent);
}

void DialogPrompts::critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}
