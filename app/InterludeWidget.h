#pragma once
// The interlude page: it fills the content area while a scan runs until a result view has
// loaded its list: a picture and "正在进行扫描，请稍候" with one to four dots that change every
// two seconds, and the customer-service line at the bottom. A scan that ends with nothing to
// show leaves the page standing, saying so.

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QWidget>

class ClickableLabel;
class QLabel;

class InterludeWidget : public QWidget {
    Q_OBJECT
public:
    explicit InterludeWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    // The scan has ended and no view took the page's place: it says so, without dots. A new
    // scan's start brings the waiting text back.
    void setFinished(bool finished);
    QString text() const;

    int frameIndex = 4; // 1 to 4
    bool finished = false;
    QBrush background;
    QFont textFont;
    QPen textPen;
    QLabel* qqIconLabel = nullptr;
    QLabel* phoneIconLabel = nullptr;
    ClickableLabel* serviceLabel = nullptr;
    ClickableLabel* hotlineLabel = nullptr;

public slots:
    void animate();
    void qqContact();

protected:
    void paintEvent(QPaintEvent* event) override;
};
