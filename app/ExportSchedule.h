#pragma once
// The export progress dialog: shown modally while an export worker writes pages, with a
// heading, the worker's progress text, a bar counted in exported items and a stop button. The
// worker never touches it: its reports arrive as queued MainWindow::updateExport signals, which
// MainWindow::updateExportImpl hands to applyReport() while the dialog is the open one.

#include "FramelessDialog.h"

#include <atomic>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class ExportSchedule : public FramelessDialog {
    Q_OBJECT
public:
    explicit ExportSchedule(QWidget* parent);

    // Runs one export: makes this the open export dialog (currentExportSchedule), calls
    // startWorker, runs the dialog modally and clears the pointer as soon as exec() returns.
    // Returns exec()'s result: Accepted after the final report or the stop button, Rejected
    // after Escape. The dialog is gone once control is back in the event loop.
    int runExport(const std::function<void()>& startWorker);

    // One progress report: the final one (finished) closes the dialog with Accepted, whatever
    // the bar shows; any other sets the progress text and the bar's value.
    void applyReport(const QString& text, int value, bool finished);

    void initUi();
    void relayout();
    void initConnections();

    QPushButton* stopButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* headingLabel = nullptr;
    QLabel* progressLabel = nullptr;
};

// The export dialog now open, or null. Written on the GUI thread only; export workers read it
// to learn whether a dialog is still open.
extern std::atomic<ExportSchedule*> currentExportSchedule;
