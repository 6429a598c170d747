#pragma once
// The title bar drawn at the top of the frameless main window: logo, title with version, about
// and help links, minimise, maximise and close buttons.

#include <QWidget>

class QLabel;
class QPushButton;

class UpperWidget : public QWidget {
    Q_OBJECT
public:
    explicit UpperWidget(QWidget* parent);

    void initUi();
    // Sets the title text and places every member for the bar's current size.
    void relayout();
    void initConnections();

    QPushButton* minButton = nullptr;
    QPushButton* maxButton = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* titleLabel = nullptr;
    QPushButton* logoButton = nullptr;
    QPushButton* aboutButton = nullptr;
    QPushButton* helpButton = nullptr;
    // How opaque the close button is drawn while it is disabled.
    static constexpr double disabledOpacity = 0.35;

public slots:
    // The about button: opens the contact page (URL_CONTACT_CONTACT, else the built-in
    // "/1/contact/" page) in the desktop's browser.
    void contactus();
    // The help button: the help page (URL_CONTACT_HELP, else the built-in "/1/help/" page).
    void help();

protected:
    void paintEvent(QPaintEvent* event) override;
};
