#pragma once
// The mode bar: two large buttons that switch between the device page ("从iPhone设备扫描恢复")
// and the backup list page ("从iTunes备份文件恢复").

#include <QWidget>

class QLabel;

// What the two mode buttons share; they differ only in their texts and images.
class SectionButton : public QWidget {
    Q_OBJECT
public:
    void setSelected(bool selected);
    void relayout();

    bool selected = false;

signals:
    void clicked();

protected:
    struct Look {
        const char* title;
        const char* firstLine;
        const char* secondLine;
        const char* selectedIcon;
        const char* normalIcon;
    };
    SectionButton(QWidget* parent, bool selected, const Look& look);

    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void initUi(const Look& look);

    QLabel* selectedTitle = nullptr;
    QLabel* selectedIconLabel = nullptr;
    QLabel* normalTitle = nullptr;
    QLabel* firstLine = nullptr;
    QLabel* secondLine = nullptr;
    QLabel* normalIconLabel = nullptr;
};

class SectionButtonBackup : public SectionButton {
    Q_OBJECT
public:
    SectionButtonBackup(QWidget* parent, bool selected);
};

class SectionButtonPhone : public SectionButton {
    Q_OBJECT
public:
    SectionButtonPhone(QWidget* parent, bool selected);
};

class SectionWidget : public QWidget {
    Q_OBJECT
public:
    explicit SectionWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    SectionButtonBackup* backupButton = nullptr;
    SectionButtonPhone* phoneButton = nullptr;

public slots:
    void cutscene();

protected:
    void paintEvent(QPaintEvent* event) override;
};
