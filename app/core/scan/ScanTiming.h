#pragma once
// The fixed pauses of a scan and the polling period of its progress monitors. The defaults
// are what the program uses: the pauses let the progress page show each status text before
// the work behind it starts. Tests and the headless scan tool run without them.

#include <chrono>

struct ScanTiming {
    std::chrono::milliseconds statusPause{1000};      // after a stage's or pass's status text
    std::chrono::milliseconds resultPause{500};       // before the thumbnails and SMS are announced
    std::chrono::milliseconds wchatStartPause{2000};  // before the WeChat stage starts
    std::chrono::milliseconds photoPhasePause{1000};  // before each photo phase and after the last
    std::chrono::milliseconds wchatResultPause{500};  // before a WeChat account's result is announced
    std::chrono::milliseconds databaseFilePause{1000};  // before a database-file scan is announced done
    std::chrono::milliseconds monitorPeriod{100};     // between two polls of a progress monitor

    // No pauses; the monitors poll every few milliseconds.
    static ScanTiming immediate() {
        ScanTiming timing;
        timing.statusPause = timing.resultPause = timing.wchatStartPause = timing.photoPhasePause =
            timing.wchatResultPause = timing.databaseFilePause = std::chrono::milliseconds(0);
        timing.monitorPeriod = std::chrono::milliseconds(5);
        return timing;
    }
};
