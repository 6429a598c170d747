#pragma once
// The paged gallery of the camera-roll thumbnails.


#include <QWidget>

class PhotoWidget : public QWidget {
    Q_OBJECT
public:
    explicit PhotoWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void updatePhotoLayout();
    void reset();
};
