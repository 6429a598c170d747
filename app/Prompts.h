#pragma once
// The dialogs a view opens to tell or ask the user something. The window's host gives the real
// ones (DialogPrompts); tests give a fake that records each call and answers it, so no test
// blocks in a modal loop.

#include <QHash>
#include <QString>

class QWidget;

class Prompts {
public:
    // What a folder is chosen for: each use remembers its own last folder, and every export
    // (contacts, SMS, chats, photos) shares one.
    enum class FolderUse { Backup, Export };

    virtual ~Prompts();

    // The notice dialog (TipsWidget) of `tipType`, modal over `parent`; for tip types 6 and 7 it
    // shows `message`. Returns when the user has closed it.
    virtual void notice(QWidget* parent, int tipType, const QString& message = QString()) = 0;
    // A folder chosen in a directory dialog over `parent`, starting in `startDir`; empty when
    // the user cancels.
    virtual QString chooseFolder(QWidget* parent, const QString& caption, const QString& startDir) = 0;
    // A folder chosen for `use`: the chooser opens at the folder last chosen for that use while
    // it still is one, else at ".." (the parent of the working directory).
    QString chooseFolderFor(FolderUse use, QWidget* parent, const QString& caption);
    // The WeChat chooser's waiting notice ("微信帐号扫描中，请耐心等待..." with the hourglass, OK
    // only), modal over `parent`; returns when the user has closed it.
    virtual void waitNotice(QWidget* parent) = 0;
    // A critical message box (OK only) with `title` and `text`.
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;

private:
    QHash<int, QString> lastChosen;  // by FolderUse
};

class DialogPrompts : public Prompts {
public:
    static DialogPrompts& instance();

    void notice(QWidget* parent, int tipType, const QString& message = QString()) override;
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& startDir) override;
    void waitNotice(QWidget* parent) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
};
