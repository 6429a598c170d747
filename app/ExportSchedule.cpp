#include "ExportSchedule.h"

#include "window/UiFont.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

std::atomic<ExportSchedule*> currentExportSchedule{nullptr};

ExportSchedule::ExportSchedule(QWidget* parent)
    : FramelessDialog(parent, QSize(548, 328), FramelessDrag::Area::TopStripLeftOfCorner) {
    initUi();
    relayout();
    initConnections();
}

int ExportSchedule::runExport(const std::function<void()>& startWorker) {
    currentExportSchedule.store(this);
    if (startWorker) startWorker();
    setModal(true);
    const int result = exec();
    currentExportSchedule.store(nullptr);
    return result;
}

void ExportSchedule::applyReport(const QString& text, int value, bool finished) {
    if (finished) {
        ok();
        return;
    }
    progressLabel->setText(text);
    progressBar->setValue(value);
}

void ExportSchedule::initUi() {
    createHeader();
    stopButton = createButton(QStringLiteral(
        "QPushButton{border-image: url(res/stopexport.png);}QPushButton:hover{border-image: url(res/stopexporth.png);}"
        "QPushButton:pressed{border-image: url(res/stopexportd.png); }QPushButton:!enabled{border-image: "
        "url(res/stopexportdis.png); }"));
    progressBar = new QProgressBar(this);
    progressBar->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid grey; border-radius: 1px; text-align: "
                                              "center}QProgressBar::chunk { background-color: #05B8CC; width: 20px; }"));
    progressBar->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The heading and the progress text start alike; each report overwrites the progress text.
    const auto waitingText = [this] {
        QLabel* label = createTextLabel(UiFont::points(11), Qt::AlignLeft | Qt::AlignVCenter,
                                        QStringLiteral("color: rgb(73, 73, 73)"), true);
        label->setText(QStringLiteral("正在恢复到电脑，请稍后..."));
        return label;
    };
    headingLabel = waitingText();
    progressLabel = waitingText();
}

void ExportSchedule::relayout() {
    placeHeader();
    const int w = width();
    const int h = height();
    const double s = scale();
    const auto at = [](double v) { return static_cast<int>(v); };
    progressBar->setGeometry(at(w * 0.1), at(h / 2 - 26 * s), at(w * 0.8), at(12 * s));
    headingLabel->setGeometry(at(w * 0.1), at(h / 2 - 64 * s), at(w * 0.8), at(24 * s));
    progressLabel->setGeometry(at(w * 0.1), h / 2, at(w * 0.8), at(24 * s));
    stopButton->setGeometry(at((w - 144 * s) / 2), at(h - 65 * s), at(144 * s), at(50 * s));
}

void ExportSchedule::initConnections() {
    connect(stopButton, &QPushButton::clicked, this, &ExportSchedule::ok);
}
