#pragma once
// The small widgets the WeChat view is made of: the search box with its hint, the four tabs,
// the column titles above the lists, the list rows, the search-result rows and the detail card
// above the chat page. Each paints its own background and lines; the view fills their texts and
// reacts to their signals.

#include "MqqViewParts.h"

#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <QWidget>

class ClickableLabel;
class QCheckBox;
class QLabel;
class QPushButton;
class TcmsgWidget;

// The search box: holds the hint "搜索：联系人，群，公众号" whenever it does not have the focus.
class FocusLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FocusLineEdit(QWidget* parent);

    static const QString& hint();

    bool hintShown = true;

protected:
    // Focus in empties the box when it shows the hint; focus out always puts the hint back,
    // whatever was typed (the view then hides its search results).
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A tab ("好友", "群", "公众帐号", "未知好友"): drawn as the QQ view's tabs.
class TcmsgSectionItem : public MqqSectionItem {
    Q_OBJECT
public:
    TcmsgSectionItem(QWidget* parent, bool selected) : MqqSectionItem(parent, selected) {}
    void setSelected(bool on) {
        selected = on;
        update();
    }
};

// The column titles above a list, with the tick-all box.
class TcmsgTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit TcmsgTableHeader(QWidget* parent);

    void initUi();
    void relayout();

    ClickableLabel* nameLabel = nullptr;  // "好友"
    ClickableLabel* dateLabel = nullptr;  // "最后日期"
    ClickableLabel* countLabel = nullptr; // "总数"
    QCheckBox* checkBox = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of the ten lists: tick box, avatar, name, last chat date, count.
class TcmsgWidgetItem : public QWidget {
    Q_OBJECT
public:
    explicit TcmsgWidgetItem(QWidget* parent);

    void initUi();
    // Places the children and shows `name` elided on the right to `nameWidth` pixels.
    void relayout(int nameWidth = 50);
    void setState(int value) { state = value; }
    // The pictures of a row without its own avatar: the unknown face, and chat rooms' group
    // picture. Read once and shared by every row.
    static QPixmap unknownPicture();
    static QPixmap groupPicture();

    QLabel* avatarLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* dateLabel = nullptr;
    QLabel* countLabel = nullptr;
    QCheckBox* checkBox = nullptr;
    QString name;
    QString countText;
    int state = 0;      // 0 or 1: the row's parity; -1: the row whose page is shown
    int recordId = 0;   // rcFriendId, or the group key of an unknown-friend row
    TcmsgWidget* owner = nullptr;

public slots:
    void checkClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of the search results; light blue while the mouse is over it.
class TcmsgWidgetSearch : public QWidget {
    Q_OBJECT
public:
    explicit TcmsgWidgetSearch(QWidget* parent);

    void initUi();
    void relayout();
    void setState(int value) { state = value; }

    QLabel* avatarLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* dateLabel = nullptr;
    QLabel* countLabel = nullptr;
    int recordId = 0;
    int state = 0;      // 0 white, 1 grey, -1 under the mouse
    int savedState = 0; // the state to go back to when the mouse leaves

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The card above the chat page: avatar, name, remark, sex, region, signature and the export
// button of the shown chat. It spans the chat page's width, the export button at its right end.
class TcmsgWidgetDetail : public QWidget {
    Q_OBJECT
public:
    explicit TcmsgWidgetDetail(QWidget* parent);

    void initUi();
    // Places the labels by the widths of their texts, and shows signatureText elided to the
    // signature label's width.
    void relayout();

    QLabel* avatarLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* remarkLabel = nullptr;
    QLabel* sexLabel = nullptr;
    QLabel* regionLabel = nullptr;
    QLabel* signatureLabel = nullptr;
    QPushButton* exportButton = nullptr;
    QString nameText;
    QString sexText;
    QString regionText;
    QString signatureText;
    QString remarkText;

protected:
    void paintEvent(QPaintEvent* event) override;
};
