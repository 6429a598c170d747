#pragma once
// The paged gallery of the QQ photos.


#include <QWidget>

class PhotoMqqWidget : public QWidget {
    Q_OBJECT
public:
    explicit PhotoMqqWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void updatePhotoLayout();
    void reset();
};
