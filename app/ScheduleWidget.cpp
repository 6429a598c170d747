#include "ScheduleWidget.h"
#include "Picture.h"

#include "services/ConfigPlist.h"
#include "window/DpiScale.h"
#include "MainWindow.h"
#include "scan/ProgressCoalescer.h"
#include "ScheduleWarn.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

const char* const stepWidthText = "(3/3)";
const char* const leftWidthText = "预计剩余时间：00:00:00";
const char* const lastWidthText = "已使用时间：00:00:00";

QLabel* makeLabel(QWidget* parent, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(9);
    label->setFont(font);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString pauseStyle() {
    return QStringLiteral("QPushButton{border-image: url(res/9.png);}QPushButton:hover{border-image: "
                          "url(res/21.png);}QPushButton:pressed{border-image: url(res/33.png); }");
}

QString resumeStyle() {
    return QStringLiteral("QPushButton{border-image: url(res/1.png);}QPushButton:hover{border-image: "
                          "url(res/13.png);}QPushButton:pressed{border-image: url(res/25.png); }");
}

} // namespace

ScheduleWidget::ScheduleWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(70));
    for (int i = 0; i < 8; ++i) {
        itunesFrames[i] = Picture::pixmap(QStringLiteral("res/itunes-%1.png").arg(i + 1));
        phoneFrames[i] = Picture::pixmap(QStringLiteral("res/phone-%1.png").arg(i + 1));
    }
    secondTimer = new QTimer(this);
    // The counter of WeChat account databases is read on the reporting thread: an atomic.
    const std::atomic<int>* counter = nullptr;
    if (auto* window = qobject_cast<MainWindow*>(parent)) counter = &window->wchatFileCounter;
    coalescer = new ProgressCoalescer([this](const ScanProgressChange& change) { applyProgress(change); },
                                      [counter] { return counter ? counter->load() : 0; }, this);
}

void ScheduleWidget::initUi() {
    animationLabel = new QLabel(this);
    statusLabel = makeLabel(this, Qt::AlignLeft);
    statusLabel->setText(QString::fromUtf8(scanprogress::initialStatus));
    statusLabel->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51);"));
    const QString timeStyle =
        config.styleSheetOr(QStringLiteral("SCHEDULEWIDGET_TIME_TEXT_COLOR"), QStringLiteral("color: rgb(51, 51, 51);"));
    leftTimeLabel = makeLabel(this, Qt::AlignLeft);
    leftTimeLabel->setText(QString::fromUtf8(leftWidthText));
    leftTimeLabel->setStyleSheet(timeStyle);
    pauseButton = new QPushButton(this);
    pauseButton->setStyleSheet(pauseStyle() + QStringLiteral("QPushButton:!enabled{border-image: url(res/45.png); }"));
    pauseButton->hide();
    stopButton = new QPushButton(this);
    stopButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image: url(res/7.png);}QPushButton:hover{border-image: url(res/19.png);}QPushButton:pressed{"
        "border-image: url(res/31.png); }QPushButton:!enabled{border-image: url(res/43.png); }"));
    stopButton->setToolTip(QStringLiteral("功能正在开发中"));
    stopButton->hide();
    progressBar = new QProgressBar(this);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; background:rgb(220,220,220);border-radius: 5px; text-align: center} "
        "QProgressBar::chunk { background-color: #4ece45; border-radius:5px;}"));
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    lastTimeLabel = makeLabel(this, Qt::AlignLeft);
    lastTimeLabel->setText(QString::fromUtf8(lastWidthText));
    lastTimeLabel->setStyleSheet(timeStyle);
    stepLabel = makeLabel(this, Qt::AlignRight);
    stepLabel->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51);"));
    stepLabel->hide();
}

void ScheduleWidget::relayout() {
    const int w = width();
    const int h = height();
    const int bar = static_cast<int>(12 * (logicalDpiX() / 96.0));
    const int band = (h - bar) / 2;
    const QFontMetrics metrics(statusLabel->font());
    const auto textWidth = [&metrics](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };

    animationLabel->setGeometry(60, (h - 44) / 2, 38, 44);
    statusLabel->setGeometry(160, 0, textWidth(scanprogress::initialStatus), band);
    const int stepWidth = textWidth(stepWidthText);
    const int barRight = w - 71; // the last column of the bar
    stepLabel->setGeometry(barRight + 1 - stepWidth, 0, stepWidth, band);
    progressBar->setGeometry(160, band, barRight - 160 + 1, bar);
    const int lowerTop = (h + bar) / 2;
    const int leftWidth = textWidth(leftWidthText);
    leftTimeLabel->setGeometry(160, lowerTop, leftWidth, band);
    lastTimeLabel->setGeometry(160 + leftWidth + 50, lowerTop, textWidth(lastWidthText), band);
    pauseButton->setGeometry(w - 192, (h - 30) / 2, 76, 32);
    stopButton->setGeometry(w - 106, (h - 30) / 2, 76, 32);
}

void ScheduleWidget::initConnections() {
    connect(pauseButton, &QPushButton::clicked, this, &ScheduleWidget::pauseSearch);
    connect(stopButton, &QPushButton::clicked, this, &ScheduleWidget::finishedSearch);
    connect(this, &ScheduleWidget::updateUI, this, &ScheduleWidget::updateP);
    connect(secondTimer, SIGNAL(timeout()), this, SLOT(updateCostAndLast()));
}

void ScheduleWidget::applyProgress(const ScanProgressChange& change) {
    if (change.status) statusLabel->setText(*change.status);
    if (change.step) stepLabel->setText(*change.step);
    if (change.leftTime) leftTimeLabel->setText(*change.leftTime);
    if (change.lastTime) lastTimeLabel->setText(*change.lastTime);
    if (change.bar) progressBar->setValue(*change.bar);
    if (change.bar || change.leftTime || change.lastTime) progressBar->repaint();
}

void ScheduleWidget::updateIndicator(int type, int index, int persent, std::string lefttime, std::string lasttime) {
    coalescer->updateIndicator(type, index, persent, std::move(lefttime), std::move(lasttime));
}

void ScheduleWidget::updateIndicatorState(QString text) {
    coalescer->updateIndicatorState(std::move(text));
}

void ScheduleWidget::updateCostAndLast() {
    ++elapsedSeconds;
    const int value = progressBar->value();
    if (value != 0)
        leftTimeLabel->setText(
            QString::fromUtf8(scanprogress::leftTimePrefix) +
            scanprogress::durationText(scanprogress::remainingSeconds(progressBar->maximum(), value, elapsedSeconds)));
    lastTimeLabel->setText(QString::fromUtf8(scanprogress::lastTimePrefix) + scanprogress::durationText(elapsedSeconds));
}

void ScheduleWidget::StartOrStop() {
    elapsedSeconds = 0;
    if (secondTimer->isActive())
        secondTimer->stop();
    else
        secondTimer->start(1000);
}

void ScheduleWidget::animate() {
    frameIndex = frameIndex == 8 ? 1 : frameIndex + 1;
    if (animationMode == 1)
        animationLabel->setPixmap(itunesFrames[frameIndex - 1]);
    else if (animationMode == 2)
        animationLabel->setPixmap(phoneFrames[frameIndex - 1]);
}

void ScheduleWidget::pauseSearch() {
    // The scan goes on either way: nothing else reads the flag.
    running = !running;
    pauseButton->setStyleSheet(running ? pauseStyle() : resumeStyle());
}

bool ScheduleWidget::askToStop() {
    return ScheduleWarn::confirmStop(this);
}

void ScheduleWidget::finishedSearch() {
    if (!askToStop()) return;
    running = false;
    if (auto* window = qobject_cast<MainWindow*>(parentWidget())) window->showResultPage();
}

void ScheduleWidget::updateProg(uint64_t pageMs) {
    ++completedSteps;
    const uint64_t remaining =
        (static_cast<uint64_t>(progressBar->maximum()) - static_cast<uint64_t>(completedSteps)) * pageMs / 1000 + 1;
    leftTimeLabel->setText(QString::fromUtf8(scanprogress::leftTimePrefix) + scanprogress::clockText(remaining));
    emit updateUI();
}

void ScheduleWidget::updateP() {
    progressBar->setValue(completedSteps + 1);
    progressBar->repaint();
    if (completedSteps == progressBar->maximum()) {
        running = false;
        if (auto* window = qobject_cast<MainWindow*>(parentWidget())) window->showResultPage();
    }
}

void ScheduleWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), config.colorOr(QStringLiteral("SCHEDULEWIDGET_BG_COLOR"), QColor(246, 246, 246)));
    painter.fillRect(0, height() - 1, width(), 1, QColor(220, 220, 220));
}
