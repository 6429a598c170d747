#pragma once
// The export bar below the result views: the return button and, per kind (WeChat, photos,
// contacts, SMS), an export-all and an export-selected button.

#include <QWidget>

class QPushButton;

class CoveryWidget : public QWidget {
    Q_OBJECT
public:
    explicit CoveryWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    QPushButton* returnButton = nullptr;
    QPushButton* exportAllWchatButton = nullptr;
    QPushButton* exportSelectedWchatButton = nullptr;
    QPushButton* exportAllPhotoButton = nullptr;
    QPushButton* exportSelectedPhotoButton = nullptr;
    QPushButton* exportAllContactButton = nullptr;
    QPushButton* exportSelectedContactButton = nullptr;
    QPushButton* exportAllTextmsgButton = nullptr;
    QPushButton* exportSelectedTextmsgButton = nullptr;
};
