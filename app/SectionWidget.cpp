#include "SectionWidget.h"

#include "BackupWidget.h"
#include "services/ConfigPlist.h"
#include "window/DpiScale.h"
#include "FilesWidget.h"
#include "MainWindow.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

QLabel* makeLabel(QWidget* parent, int pixelSize) {
    auto* label = new QLabel(parent);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Places a label at (x, y), as wide as its text and as high as its font. The width is rounded
// up, so that a word-wrapped label never breaks its one line for a fraction of a pixel.
void placeFitted(QLabel* label, int x, int y) {
    const QFontMetricsF metrics(label->font());
    label->setGeometry(x, y, static_cast<int>(std::ceil(metrics.horizontalAdvance(label->text()))) + 1,
                       static_cast<int>(std::ceil(metrics.height())));
}

} // namespace

SectionButton::SectionButton(QWidget* parent, bool initiallySelected, const Look& look) : QWidget(parent) {
    selected = initiallySelected;
    initUi(look);
    setSelected(initiallySelected);
    relayout();
}

void SectionButton::initUi(const Look& look) {
    selectedTitle = makeLabel(this, 18);
    selectedIconLabel = new QLabel(this);
    normalTitle = makeLabel(this, 18);
    firstLine = makeLabel(this, 14);
    secondLine = makeLabel(this, 14);
    normalIconLabel = new QLabel(this);
    selectedTitle->setText(QString::fromUtf8(look.title));
    normalTitle->setText(QString::fromUtf8(look.title));
    selectedTitle->setStyleSheet(config.styleSheetOr(QStringLiteral("SECTIONBUTTON_TEXT_COLOR_SELECTED"),
                                                     QStringLiteral("color: rgb(0, 195, 73)")));
    normalTitle->setStyleSheet(config.styleSheetOr(QStringLiteral("SECTIONBUTTON_TEXT_COLOR_NOMORL"),
                                                   QStringLiteral("color: rgb(102, 102, 102)")));
    for (QLabel* line : {firstLine, secondLine}) {
        line->setStyleSheet(QStringLiteral("color: rgb(102, 102, 102)"));
        line->setWordWrap(true);
    }
    firstLine->setText(QString::fromUtf8(look.firstLine));
    secondLine->setText(QString::fromUtf8(look.secondLine));
    selectedIconLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/%1);}").arg(QLatin1String(look.selectedIcon)));
    normalIconLabel->setStyleSheet(QStringLiteral("QLabel{image: url(res/%1);}").arg(QLatin1String(look.normalIcon)));
}

void SectionButton::setSelected(bool value) {
    selected = value;
    selectedTitle->setVisible(value);
    selectedIconLabel->setVisible(value);
    normalTitle->setVisible(!value);
    normalIconLabel->setVisible(!value);
    update();
}

void SectionButton::relayout() {
    selectedIconLabel->setGeometry(69, 26, 45, 45);
    normalIconLabel->setGeometry(69, 26, 45, 45);
    placeFitted(selectedTitle, 144, 19);
    placeFitted(normalTitle, 144, 19);
    placeFitted(firstLine, 144, 47);
    placeFitted(secondLine, 144, 68);
}

void SectionButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

void SectionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor grey(244, 244, 244, 255);
    painter.fillRect(rect(), config.colorOr(selected ? QStringLiteral("SECTIONBUTTON_BG_COLOR_SELECTED")
                                                     : QStringLiteral("SECTIONBUTTON_BG_COLOR_NOMORL"),
                                            grey));
    if (selected)
        painter.fillRect(0, height() - 2, width(), 2,
                         config.colorOr(QStringLiteral("SECTIONBUTTON_LINE_COLOR_SELECTED"), QColor(0, 195, 73, 255)));
    else
        painter.fillRect(0, height() - 1, width(), 1,
                         config.colorOr(QStringLiteral("SECTIONBUTTON_LINE_COLOR_NOMORL"), QColor(220, 220, 220, 255)));
}

SectionButtonBackup::SectionButtonBackup(QWidget* parent, bool selected)
    : SectionButton(parent, selected,
                    {"从iTunes备份文件恢复", "通过iTunes备份文件进行恢复，完美支持", "图片、微信、短信和联系人的读取和恢复",
                     "icon_itunes_02.png", "icon_itunes_01.png"}) {}

SectionButtonPhone::SectionButtonPhone(QWidget* parent, bool selected)
    : SectionButton(parent, selected,
                    {"从iPhone设备扫描恢复", "通过扫描iPhone设备查找最近删除的数据。完美", "支持图片、微信、短信和联系人的读取和恢复",
                     "icon_iphone_02.png", "icon_iphone_01.png"}) {}

SectionWidget::SectionWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(95));
}

void SectionWidget::initUi() {
    backupButton = new SectionButtonBackup(this, true);
    phoneButton = new SectionButtonPhone(this, false);
}

void SectionWidget::relayout() {
    const int half = width() / 2;
    phoneButton->setGeometry(0, 0, half, height());
    phoneButton->setSelected(true);
    phoneButton->relayout();
    backupButton->setGeometry(half, 0, half, height());
    backupButton->setSelected(false);
    backupButton->relayout();
}

void SectionWidget::initConnections() {
    connect(backupButton, &SectionButton::clicked, this, &SectionWidget::cutscene);
    connect(phoneButton, &SectionButton::clicked, this, &SectionWidget::cutscene);
}

void SectionWidget::cutscene() {
    auto* window = qobject_cast<MainWindow*>(parentWidget());
    if (!window) return;
    QWidget* from = qobject_cast<QWidget*>(sender());
    BackupWidget* devicePage = window->backupWidget;
    if (devicePage->isVisible() && devicePage->pageState == BackupWidget::BackingUp) return;
    if (from == backupButton) {
        phoneButton->setSelected(false);
        phoneButton->relayout();
        backupButton->setSelected(true);
        backupButton->relayout();
        repaint();
        window->filesWidget->show();
        devicePage->hide();
    } else if (from == phoneButton) {
        phoneButton->setSelected(true);
        phoneButton->relayout();
        backupButton->setSelected(false);
        backupButton->relayout();
        repaint();
        if (devicePage->isHidden()) {
            window->filesWidget->hide();
            devicePage->show();
            devicePage->getphoneList();
        }
    }
}

void SectionWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(244, 244, 244));
}
