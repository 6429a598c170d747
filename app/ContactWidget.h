#pragma once
// The contacts view: the contacts of the address-book scan, live and deleted together (those
// not live in red), the details of one contact, ticks, and the contacts page "联系人.html" of
// the ticked or of all contacts. It reads the scan's contact list through its host and never
// changes it.

#include "pages/PageFiles.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <map>
#include <vector>

class ContactWidget;
class QCheckBox;
class QLabel;
class QTableWidget;
class ViewHost;

// One row of the contact list.
class ContactItem : public QWidget {
    Q_OBJECT
public:
    explicit ContactItem(QWidget* parent);

    void initUi();
    void relayout();

    QLabel* nameLabel = nullptr;
    QCheckBox* checkBox = nullptr;
    int rowState = 0;               // -1 the row whose contact is shown; 0, 1 and 2 plain
    int row = 0;                    // row number in the current list
    ContactWidget* owner = nullptr; // the view whose selection the tick box updates
    std::size_t record = 0;         // index of the row's contact in the scan's contact list

public slots:
    void checkClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ContactWidget : public QWidget {
    Q_OBJECT
public:
    explicit ContactWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    QTableWidget* table = nullptr;
    QLabel* pictureLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* phoneLabel = nullptr;
    QLabel* emailLabel = nullptr;
    std::vector<int> selectedRows;         // row numbers of the ticked rows, in ticking order
    std::map<int, ContactItem*> itemsByRow; // rows of the current list (owned by table)
    QCheckBox* hideUndeletedBox = nullptr;
    QCheckBox* selectAllBox = nullptr;
    bool tipShown = false; // the colour tip was shown since the last reset

public slots:
    void updateContact();
    void insertAddressDetails();
    void showDetail(int row, int column);
    void selectChange(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void updateExportButton();
    // Write the page of the ticked contacts, or of all, into `path` + "/联系人.html"
    // (replacing an earlier one); `path` is the category folder the caller has made.
    PageExportResult exportContact(QString path);
    PageExportResult exportAllContact(QString path);
    void reset();
    void showTip();
    void selectAll();
    void showDelete();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Appends the row of the contact at `record` in the scan's list.
    void appendRow(std::size_t record);
    void showRecord(std::size_t record);

    ViewHost& host;
};
