#pragma once
// The category panel on the left of the scan and result pages: the scanned source's name on
// top, then one row per kind of recovered data. While a backup scan runs, the categories without
// data are disabled and show a spinner; the main window enables each one with its count as its
// data arrives. A click on an enabled category selects it and shows its view. A category whose
// data was read only in part carries a small mark at its icon's corner, beside its text; the
// text's tooltip says what is missing.

#include "scan/ScanCategories.h"

#include <QWidget>

#include <set>

class ClickableLabel;

class DisplayWidget : public QWidget {
    Q_OBJECT
public:
    explicit DisplayWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    // The label of a category (nullptr for none), and the category of a label (None for any
    // other widget, label_photo2 included).
    ClickableLabel* labelOf(ScanCategory category) const;
    ScanCategory categoryOf(const QWidget* label) const;

    // Shows a category's text (its name, or its name with its count) whole: in the panel's
    // 14-pixel font, or smaller where a long count needs it.
    void setCategoryText(ScanCategory category, const QString& text);
    // Marks a category whose data is incomplete, or takes the mark away.
    void setIncomplete(ScanCategory category, bool incomplete);
    bool isIncomplete(ScanCategory category) const;
    // Where a category's mark is drawn: over its icon's upper right corner, left of its text.
    static QRect markRect(ScanCategory category);

    ClickableLabel* label_photo = nullptr;      // 5, the camera-roll thumbnails
    ClickableLabel* label_wchat = nullptr;      // 3
    ClickableLabel* label_contact = nullptr;    // 1
    ClickableLabel* label_sms = nullptr;        // 2
    ClickableLabel* label_mqq = nullptr;        // 4
    ClickableLabel* label_mqqphoto = nullptr;   // 6
    ClickableLabel* label_wchatphoto = nullptr; // 7
    ClickableLabel* label_other = nullptr;      // 8
    ClickableLabel* label_photo2 = nullptr;     // a spare pictures label, never shown
    ClickableLabel* label_name = nullptr;       // the scanned source's name (outside text: plain)
    int currentCategory = 0;                    // 0 none, 1 to 8 the selected category
    int loadingFrame = 1;                       // spinner frame 1 to 8; 9 once loading has finished

public slots:
    void reset();
    void animate();

protected:
    void paintEvent(QPaintEvent* event) override;
    // The mark's tooltip: its category's.
    bool event(QEvent* event) override;

private:
    void categoryClicked();

    std::set<ScanCategory> incomplete;
};
