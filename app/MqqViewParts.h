#pragma once
// The small widgets the QQ view is made of: the search box with its hint, the two tabs, the
// column titles above the lists, and the rows of the lists and of the search results. Each
// paints its own background and lines; the view fills their texts and reacts to their signals.

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <cstdint>

class ClickableLabel;
class MqqWidget;
class QCheckBox;
class QLabel;

// The search box: holds the hint "搜索：好友，群" whenever it does not have the focus.
class SubLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SubLineEdit(QWidget* parent);

    static const QString& hint();

    bool hintShown = true;

protected:
    // Focus in empties the box when it shows the hint; focus out always puts the hint back,
    // whatever was typed (the view then hides its search results).
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A tab ("好友" or "群"): its image and title, a green strip while selected.
class MqqSectionItem : public QWidget {
    Q_OBJECT
public:
    MqqSectionItem(QWidget* parent, bool selected);

    bool selected = false;
    QString activeImage;   // drawn while selected
    QString inactiveImage; // drawn while not selected
    QString title;

signals:
    void press();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The column titles above a friend or group list.
class MqqTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit MqqTableHeader(QWidget* parent);

    void initUi();
    void relayout();

    ClickableLabel* nameTitle = nullptr;
    ClickableLabel* dateTitle = nullptr;
    ClickableLabel* countTitle = nullptr;
    QCheckBox* checkBox = nullptr; // hidden; new rows copy its check state

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What a row of the lists and a row of the search results share: name, time of the last
// message, number of messages, and the friend's QQ number or the group's groupcode.
class MqqRow : public QWidget {
    Q_OBJECT
public:
    QLabel* nameLabel = nullptr;
    QLabel* dateLabel = nullptr;
    QLabel* countLabel = nullptr;
    QCheckBox* checkBox = nullptr; // hidden
    int state = 0;
    int64_t number = 0;
    MqqWidget* owner = nullptr;

protected:
    MqqRow(QWidget* parent, int nameLeft, int nameWidth);
};

// A row of the friend and group lists.
class MqqWidgetItem : public MqqRow {
    Q_OBJECT
public:
    explicit MqqWidgetItem(QWidget* parent);

public slots:
    void checkClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of the search results; highlighted while the mouse is over it.
class MqqWidgetSearch : public MqqRow {
    Q_OBJECT
public:
    explicit MqqWidgetSearch(QWidget* parent);

    int savedState = 0; // the state to go back to when the mouse leaves

public slots:
    void checkClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
