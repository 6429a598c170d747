#pragma once
// The paged gallery of the WeChat photos.


#include <QWidget>

class PhotoWchatWidget : public QWidget {
    Q_OBJECT
public:
    explicit PhotoWchatWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void updatePhotoLayout();
    void reset();
};
