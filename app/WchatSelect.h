#pragma once
// The WeChat account chooser: one row per account the backup's settings archives name, with its
// avatar, WeChat id, nickname, phone number and the progress of its scan; an account whose data
// was read only in part carries a mark beside its progress, and its row's tooltip says what is
// missing. The chosen account opens in the WeChat view once its recovery has succeeded; before
// that a notice asks the user to wait.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class ViewHost;

// One row of the chooser (row 0 is the header row).
class WchatItem : public QWidget {
    Q_OBJECT
public:
    explicit WchatItem(QWidget* parent);

    void initUi();
    void relayout();
    void setState(int value);
    // What of the account was read only in part (its plain lines): the mark and the row's
    // tooltip; none takes them away.
    void setProblems(const QStringList& lines);

    QLabel* avatarLabel = nullptr;
    QLabel* wchatIdLabel = nullptr;
    QLabel* phoneLabel = nullptr;
    QLabel* nickNameLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusIcon = nullptr;
    QLabel* partMark = nullptr; // shown for an account read only in part
    int state = 0; // 0 grey, 1 white, -1 the clicked row

protected:
    void paintEvent(QPaintEvent* event) override;
};

class WchatSelect : public QWidget {
    Q_OBJECT
public:
    explicit WchatSelect(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    // Rebuilds the table from the host's accounts; each row shows the last progress its
    // account reported.
    void insertAccounts();
    // Marks the row of account `key` by what the host says of it was read only in part.
    void updateProblems(const QString& key);

    QLabel* titleLabel = nullptr; // the message above the account table
    QPushButton* viewButton = nullptr;
    QTableWidget* accountTable = nullptr;
    std::map<QString, WchatItem*> rowsByAccount;
    // The last progress each account reported (0 to 5), kept across rebuilds.
    std::map<QString, int> progressByAccount;

public slots:
    void showDetail(int row, int column);
    void selectChange(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void showWchatRecord();
    void updateState(QString key, int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewHost& host;
};
