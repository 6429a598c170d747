#pragma once
// The backup list page: the iTunes backups found, from which the user starts a scan.

#include <QWidget>

class FilesWidget : public QWidget {
    Q_OBJECT
public:
    explicit FilesWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

protected:
    void paintEvent(QPaintEvent* event) override;
};
