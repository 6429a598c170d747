#pragma once
// The scan progress page: an eight-frame animation, the status text, one progress bar for the
// whole scan, and the remaining and elapsed time. The scan steps report through the main
// window's updateIndicator and updateIndicatorState; each step fills its own band of the bar.
// Reports of worker threads reach the page through its coalescer (one merged change per
// repaint); called on the GUI thread the two slots apply at once.

#include "window/QtStdTypes.h"
#include "scan/ScanProgress.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class ProgressCoalescer;

class ScheduleWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    // Applies a merged change of progress reports and repaints the bar at once.
    void applyProgress(const ScanProgressChange& change);

    QLabel* animationLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* leftTimeLabel = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* stopButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* lastTimeLabel = nullptr;
    QLabel* stepLabel = nullptr;
    bool running = true;
    int completedSteps = 0;
    int frameIndex = 1;
    QPixmap itunesFrames[8];
    QPixmap phoneFrames[8];
    QTimer* secondTimer = nullptr;
    int elapsedSeconds = 0;
    int animationMode = 0; // 0 none, 1 the iTunes frames, 2 the phone frames

    // Receives the main window's reports from any thread (see ProgressCoalescer).
    ProgressCoalescer* coalescer = nullptr;

signals:
    void updateUI();

public slots:
    void updateProg(uint64_t pageMs);
    void updateP();
    void finishedSearch();
    void pauseSearch();
    void animate();
    void updateCostAndLast();
    void StartOrStop();
    void updateIndicator(int type, int index, int persent, std::string lefttime, std::string lasttime);
    void updateIndicatorState(QString text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The stop-scan confirmation: true when the user confirms.
    bool askToStop();
};
