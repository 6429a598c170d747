#pragma once
// The paged gallery of the other photos.


#include <QWidget>

class PhotoOtherWidget : public QWidget {
    Q_OBJECT
public:
    explicit PhotoOtherWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void updatePhotoLayout();
    void reset();
};
