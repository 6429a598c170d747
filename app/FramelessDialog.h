#pragma once
// The frame every frameless dialog of the program shares: a white body with a soft four-pixel
// shadow (on a see-through window where SeeThroughRule allows it, else over the dialog's own
// background), a 50-pixel top strip in the title bar's colour, and moving the dialog by a press
// in that strip. The header layout (logo and the program's title in the strip) is here too for
// the dialogs that use it. Dialogs have fixed pixel sizes, not scaled with the
// resolution; only lengths their layouts give as "n·s" follow it.

#include "FramelessDrag.h"

#include <QDialog>
#include <QPoint>

class ConfigPlist;
class QLabel;
class QPainter;
class QPushButton;

class FramelessDialog : public QDialog {
    Q_OBJECT
public:
    QLabel* logoLabel = nullptr;
    QLabel* titleLabel = nullptr;

    // Paints the frame for a dialog of the given size: body, strip (the store's
    // UPPERWIDGET_BG_COLOR, else 25, 130, 208) and the shadow outlines.
    static void paintFrame(QPainter& painter, const QSize& size, const ConfigPlist& store);

public slots:
    // Accept and close: exec() returns QDialog::Accepted.
    void ok();
    // Reject and close: exec() returns QDialog::Rejected, as Escape does.
    void cancel();

protected:
    // A frameless dialog of fixed size, see-through as SeeThroughRule says, that deletes itself
    // once closed.
    FramelessDialog(QWidget* parent, const QSize& size, FramelessDrag::Area dragArea);

    // The resolution factor s: the logical horizontal DPI divided by 96.
    double scale() const;
    // n·s, truncated toward zero.
    int scaled(double n) const;

    // The header layout: logoLabel with the logo and titleLabel with the program's title in
    // white 12-point type. createHeader() makes both; placeHeader() puts them at their places.
    void createHeader();
    void placeHeader();

    // A label of plain text (whatever text callers give it later) in the given font, alignment
    // and style sheet, word-wrapped or not.
    QLabel* createTextLabel(const QFont& font, Qt::Alignment alignment, const QString& styleSheet, bool wordWrap);
    // A label that shows a picture by its style sheet ("QLabel{image: url(res/...);}").
    QLabel* createPictureLabel(const QString& styleSheet);
    // A button without text whose images are its style sheet.
    QPushButton* createButton(const QString& styleSheet);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FramelessDrag::Area dragArea;
    // Set while the dialog follows the cursor itself, because the window system did not take
    // the move: the cursor's offset from the dialog's top-left corner.
    bool followingCursor = false;
    QPoint grabOffset;
};
