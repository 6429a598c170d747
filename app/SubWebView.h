#pragma once
// The web view in which the WeChat, SMS and QQ views show their chat pages. Its pages are laid
// out for a whole device pixel ratio (InterfaceScale::webPageRatio), so that they show at every
// resolution what they show at 96 dpi, scaled: borders and outlines included.

#include <QWebView>

class SubWebView : public QWebView {
    Q_OBJECT
public:
    explicit SubWebView(QWidget* parent);

protected:
    // Accepts every drag that enters, whatever it carries; moves and drops get the web view's
    // standard handling.
    void dragEnterEvent(QDragEnterEvent* event) override;
    // Follows the screen: when shown and when its window moves to another screen.
    bool event(QEvent* event) override;

private:
    void followScreen();
};
