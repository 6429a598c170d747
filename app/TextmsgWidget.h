#pragma once
// The SMS view: on the left one row per conversation (tick box, correspondent, date of the
// newest message, message count with the recovered ones in parentheses), on the right the
// conversation's page. It holds no messages of its own: it reads the scan's SMS lists through
// its host each time it builds its list or writes a page.
//
// A list of more than kListRows conversations is shown kListRows at a time (a row widget per
// conversation costs the table time that grows with the rows it holds): a bar under the list
// gives the page and moves to the previous or the next. The ticks are kept for every
// conversation of the list, shown or not, and "选择全部" ticks them all.

#include "pages/PageFiles.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QUrl;
class QWebView;
class PageNameRegistry;
class TextmsgWidget;
class ViewHost;

// One row of the conversation list.
class TextmsgItem : public QWidget {
    Q_OBJECT
public:
    explicit TextmsgItem(QWidget* parent);

    void initUi();
    void relayout();

    QLabel* nameLabel = nullptr;
    QCheckBox* checkBox = nullptr;
    QLabel* dateLabel = nullptr;
    QLabel* countLabel = nullptr;
    int rowState = 0;               // -1 the row whose conversation is shown; any other value plain
    int32_t handleId = 0;
    TextmsgWidget* owner = nullptr; // the view whose selection the tick box updates

public slots:
    void checkClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TextmsgWidget : public QWidget {
    Q_OBJECT
public:
    explicit TextmsgWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    QTableWidget* table = nullptr;
    QWebView* webView = nullptr;
    QPushButton* exportButton = nullptr; // built and kept hidden
    std::vector<int32_t> selectedHandleIds; // the ticked conversations, in ticking order
    std::map<int32_t, TextmsgItem*> itemsByHandle; // rows of the page shown (owned by table)
    std::vector<int32_t> listedHandleIds; // every conversation of the current list, in its order
    std::size_t listPage = 0;             // the page of the list shown, from 0
    static constexpr std::size_t kListRows = 200;
    QLabel* pagerLabel = nullptr;
    QPushButton* previousPageButton = nullptr;
    QPushButton* nextPageButton = nullptr;
    QCheckBox* hideUndeletedBox = nullptr;
    QCheckBox* selectAllBox = nullptr;

public slots:
    void updateTextmsg();
    void showDetail(int row, int column);
    void selectChange(int currentRow, int currentColumn, int previousRow, int previousColumn);
    // Writes the conversation's page into the folder Spath (made by the caller); pages of one
    // export run share `names`, so two conversations never write one file.
    PageExportResult exportTextmsg(int32_t handleId, QString Spath, PageNameRegistry* names = nullptr);
    void updateExportButton();
    void covery_file();
    void reset();
    void showDetailVergin();
    void showExistOrNot(bool);
    void selectAll();
    void showDelete();
    // A link of the in-app page: another part of a long conversation.
    void openLink(const QUrl& link);
    // Shows page `page` of the list (the last one when there are fewer).
    void showListPage(std::size_t page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Appends the row of conversation h (none when it has no message).
    void appendRow(int32_t h);
    // Rebuilds the list from the host's conversations (those with recovered messages only when
    // `recoveredOnly`): an empty selection, the first page.
    void rebuildList(bool recoveredOnly);
    std::size_t listPages() const;
    // Highlights the row and shows its conversation's in-app page.
    void openRow(TextmsgItem* item);
    // Writes "temp/sms.html" for the conversation's part (SmsPageWriter::renderInAppPart) and
    // loads it into the web view.
    void showPage(int32_t h, std::size_t part = 0);

    ViewHost& host;
    int32_t shownHandle = 0;  // the conversation on show
};
