#pragma once
// The QQ account chooser, shown when a scan finds two or more QQ accounts: one row per account
// (its QQ number, a full progress bar and the finished icon) under a header row, and a view
// button that opens the selected account in the QQ view. It lists the keys of the host's QQ
// accounts and finds the chosen one again by its position among them.

#include <QString>
#include <QWidget>

#include <map>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class ViewHost;

// One row of the account table (the header row too).
class MqqItem : public QWidget {
    Q_OBJECT
public:
    explicit MqqItem(QWidget* parent);

    void initUi();
    void relayout();

    QLabel* numberLabel = nullptr;
    QLabel* statusLabel = nullptr; // shown in the header row only
    QProgressBar* progressBar = nullptr;
    QLabel* stateIcon = nullptr;
    int state = 0; // 0 even row, 1 odd row, -1 the row last clicked

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MqqSelect : public QWidget {
    Q_OBJECT
public:
    explicit MqqSelect(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void insertAccounts();

    // The QQ number an account key names: the key less "Documents/contents/" and "/QQ.db",
    // cut by their lengths.
    static QString numberOfKey(const QString& key);

    QLabel* promptLabel = nullptr;
    QPushButton* viewButton = nullptr;
    QTableWidget* accountTable = nullptr; // row 0 the header, rows 1 to n one account each
    std::map<QString, MqqItem*> accountItems;

public slots:
    void showDetail(int row, int column);
    void selectChange(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void showWchatRecord();
    void updateState(QString value, int state);
    void reset();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int rowHeight() const;

    ViewHost& host;
};
