#pragma once
// The export bar below the result views: the return button and, per kind (WeChat, photos,
// contacts, SMS), an export-all and an export-selected button; the window shows the pair of the
// category on screen. A click checks that something is ticked where that matters, asks for the
// target folder and hands it to the window's export slots. The customer-service line is built
// hidden.

#include <QWidget>

class ClickableLabel;
class QLabel;
class QPushButton;

class CoveryWidget : public QWidget {
    Q_OBJECT
public:
    explicit CoveryWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    QPushButton* exportAllWchatButton = nullptr;
    QPushButton* returnButton = nullptr;
    QPushButton* exportAllPhotoButton = nullptr;
    QPushButton* exportAllContactButton = nullptr;
    QPushButton* exportAllTextmsgButton = nullptr;
    QPushButton* exportSelectedWchatButton = nullptr;
    QPushButton* exportSelectedPhotoButton = nullptr;
    QPushButton* exportSelectedContactButton = nullptr;
    QPushButton* exportSelectedTextmsgButton = nullptr;
    QLabel* qqContactIcon = nullptr;
    QLabel* phoneIcon = nullptr;
    ClickableLabel* serviceLabel = nullptr;
    ClickableLabel* hotlineLabel = nullptr;

    // The QQ-contact link: the configured address when it is a web address, else the built-in one.
    static QString qqContactAddress();

public slots:
    void covery_file();
    void covery_all_file();
    void renturn_main();
    void qqContact();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The folder the user chose for `caption`; empty when cancelled.
    QString chooseFolder(const char* caption);
};
