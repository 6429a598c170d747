#pragma once
// The web view in which the WeChat, SMS and QQ views show their chat pages.

#include <QWebView>

class SubWebView : public QWebView {
    Q_OBJECT
public:
    explicit SubWebView(QWidget* parent);

protected:
    // Accepts every drag that enters, whatever it carries; moves and drops get the web view's
    // standard handling.
    void dragEnterEvent(QDragEnterEvent* event) override;
};
