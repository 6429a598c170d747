#include "UpperWidget.h"

#include "services/ConfigPlist.h"
#include "DesktopLinks.h"
#include "window/DpiScale.h"
#include "MainWindow.h"
#include "window/UiFont.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

QString buttonStyle(const char* normal, const char* hover, const char* pressed) {
    return QStringLiteral("QPushButton{border-image: url(res/%1);}QPushButton:hover{border-image: "
                          "url(res/%2);}QPushButton:pressed{border-image: url(res/%3); }")
        .arg(QLatin1String(normal), QLatin1String(hover), QLatin1String(pressed));
}

// Draws a title bar button faded while it is disabled (the close button during a scan), so that
// it does not look as if it could be pressed.
class FadeWhenDisabled : public QObject {
public:
    explicit FadeWhenDisabled(QWidget* button) : QObject(button), effect(new QGraphicsOpacityEffect(button)) {
        effect->setOpacity(UpperWidget::disabledOpacity);
        effect->setEnabled(!button->isEnabled());
        button->setGraphicsEffect(effect);
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) effect->setEnabled(!static_cast<QWidget*>(watched)->isEnabled());
        return false;
    }

private:
    QGraphicsOpacityEffect* effect;
};

QPushButton* makeButton(QWidget* parent, const char* normal, const char* hover, const char* pressed) {
    auto* button = new QPushButton(parent);
    button->setStyleSheet(buttonStyle(normal, hover, pressed));
    return button;
}

} // namespace

UpperWidget::UpperWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(50));
}

void UpperWidget::initUi() {
    minButton = makeButton(this, "min.png", "minh.png", "mind.png");
    maxButton = makeButton(this, "max.png", "maxh.png", "maxd.png");
    maxButton->hide();
    closeButton = makeButton(this, "close.png", "closeh.png", "closed.png");
    new FadeWhenDisabled(closeButton);
    aboutButton = makeButton(this, "about.png", "abouth.png", "aboutd.png");
    helpButton = makeButton(this, "help.png", "helph.png", "helpd.png");
    logoButton = makeButton(this, "logo.png", "logo.png", "logo.png");
    titleLabel = new QLabel(this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(UiFont::points(12));
    titleLabel->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255)"));
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void UpperWidget::relayout() {
    titleLabel->setText(config.titleLabelText());
    // Products use the horizontal factor only, for y as well.
    const double s = logicalDpiX() / 96.0;
    const double w = width();
    const double h = height();
    const auto at = [](double v) { return static_cast<int>(v); };
    const bool maxShown = !maxButton->isHidden();
    const int buttonY = at((h - 24 * s) / 2);
    if (maxShown) {
        minButton->setGeometry(at(w - 110 * s), buttonY, at(30 * s), at(24 * s));
        maxButton->setGeometry(at(w - 75 * s), buttonY, at(30 * s), at(24 * s));
    } else {
        minButton->setGeometry(at(w - 75 * s), buttonY, at(30 * s), at(24 * s));
    }
    closeButton->setGeometry(at(w - 40 * s), buttonY, at(30 * s), at(24 * s));
    logoButton->setGeometry(at(21 * s), at((h - 40 * s) / 2), at(40 * s), at(40 * s));
    // The title's line is 24 pixels high, centred on the bar.
    titleLabel->setGeometry(at(70 * s), at((h - 24 * s) / 2), at(302 * s), at(24 * s));
    const int linkY = at((h - 20 * s) / 2);
    aboutButton->setGeometry(at(w - (maxShown ? 301 : 266) * s), linkY, at(82 * s), at(20 * s));
    helpButton->setGeometry(at(w - (maxShown ? 201 : 166) * s), linkY, at(82 * s), at(20 * s));
}

void UpperWidget::initConnections() {
    QWidget* window = parentWidget();
    connect(minButton, &QPushButton::clicked, window, &QWidget::showMinimized);
    connect(closeButton, &QPushButton::clicked, window, &QWidget::close);
    if (auto* mainWindow = qobject_cast<MainWindow*>(window))
        connect(maxButton, &QPushButton::clicked, mainWindow, &MainWindow::maxorminMain);
    connect(aboutButton, &QPushButton::clicked, this, &UpperWidget::contactus);
    connect(helpButton, &QPushButton::clicked, this, &UpperWidget::help);
}

void UpperWidget::contactus() {
    DesktopLinks::open(DesktopLinks::address(config, QStringLiteral("URL_CONTACT_CONTACT"), "/1/contact/"));
}

void UpperWidget::help() {
    DesktopLinks::open(DesktopLinks::address(config, QStringLiteral("URL_CONTACT_HELP"), "/1/help/"));
}

void UpperWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), config.colorOr(QStringLiteral("UPPERWIDGET_BG_COLOR"), QColor(25, 130, 208, 255)));
}
