#pragma once
// A stand-in for the main window on which the result views are built in tests: the scan's
// lists as plain public containers filled from fixtures, every window operation recorded, and
// prompts that record what they were asked and answer from the test.

#include "Prompts.h"
#include "ViewHost.h"

#include <QString>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class RecordingPrompts : public Prompts {
public:
    struct Notice {
        QWidget* parent = nullptr;
        int tipType = 0;
        QString message;
    };
    struct FolderQuestion {
        QWidget* parent = nullptr;
        QString caption;
        QString startDir;
    };

    void notice(QWidget* parent, int tipType, const QString& message = QString()) override;
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& startDir) override;
    void waitNotice(QWidget* parent) override { waitNotices.push_back(parent); }
    void critical(QWidget*, const QString& title, const QString& text) override { criticals.push_back(title + '|' + text); }

    std::vector<QWidget*> waitNotices;
    std::vector<QString> criticals;
    std::vector<Notice> notices;
    std::vector<FolderQuestion> folderQuestions;
    QString folderAnswer; // what chooseFolder answers; empty: the user cancels
};

class FakeViewHost : public QWidget, public OwnListsHost {
public:
    FakeViewHost();
    ~FakeViewHost() override;

    void endInterlude(QWidget* view) override { interludeEnds.push_back(view); }
    void exportTextmsg(QString& path, bool all) override { textmsgExports.emplace_back(path, all); }
    void showMqqRecord(QString key) override { openedQqAccounts.push_back(key); }
    void showMqqSelect() override { ++qqChooserShown; }
    Prompts& prompts() override { return recorder; }
    void showWchatRecord(const QString& key) override { openedWchatAccounts.push_back(key); }
    void showWchatSelect() override { ++wchatChooserShown; }
    void PlayOrPause(QUrl url) override { playedVoices.push_back(url); }
    bool exportSelectHtmls(QString path) override {
        wchatSelectedExports.push_back(path);
        return true;
    }
    void exportCurrentWchat(QString path, int key, bool unknown) override {
        wchatCurrentExports.push_back({path, key, unknown});
    }
    struct CurrentExport {
        QString path;
        int key = 0;
        bool unknown = false;
    };
    std::vector<QString> openedWchatAccounts;
    int wchatChooserShown = 0;
    std::vector<QUrl> playedVoices;
    std::vector<QString> wchatSelectedExports;
    std::vector<CurrentExport> wchatCurrentExports;

    // Appends a conversation (its messages newest first) as the SMS read-back leaves it: the
    // handle id in order of first appearance, the count of messages not read from the live table.
    void addConversation(int handleId, std::vector<SmsMessageRow> messages);
    // Opens a QQ.db read-only as the scan does and lists it under "Documents/contents/<number>/QQ.db";
    // the host closes it when it goes. Returns the account key.
    QString addQqAccount(const QString& number, const std::string& databasePath);
    static QString qqKey(const QString& number);

    std::vector<QWidget*> interludeEnds;
    std::vector<std::pair<QString, bool>> textmsgExports;
    std::vector<QString> openedQqAccounts;
    int qqChooserShown = 0;
    RecordingPrompts recorder;
};

// One SMS message of a fixture conversation.
SmsMessageRow smsRow(int handleId, const std::string& address, const std::string& contactName, const std::string& date,
                     const std::string& content, int obtainWay, bool fromMe);

// One contact of a fixture address book.
ContactRecord contactRow(const std::string& last, const std::string& first, const std::string& display,
                         std::vector<std::string> phones, const std::string& email, int16_t status);
