#pragma once
// What the scan's progress reports do to the progress page, as plain values: the band of the one
// 0..100 bar that each scan step fills, the time texts, the WeChat step label. The page applies
// a ScanProgressChange; the reports of many threads merge into one change between two repaints.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace scanprogress {

// The initial and fixed texts of the page.
extern const char* const initialStatus;   // "正在扫描iTunes备份文件，请稍后..."
extern const char* const leftTimePrefix;  // "预计剩余时间："
extern const char* const lastTimePrefix;  // "已使用时间："
extern const char* const voiceStatus;     // "正在转换语音文件，请稍后..."

// The bar value a report of `kind` asks for, with `fileCounter` the number of WeChat account
// databases of the scan (0 for none and for a single database file). Empty when the bar keeps
// its value: an unknown kind, or a value outside 0..100 (kind 10 at 100 % computes 101).
std::optional<int> bandValue(int kind, int index, int persent, int fileCounter);

// Whether a report of `kind` writes the two time labels (kinds 3 to 5 only without WeChat
// account databases, kind 6 always).
bool carriesTimes(int kind, int fileCounter);

// "HH:MM:SS" of a count of seconds taken as a moment after 1970-01-01 00:00:00: a day or more
// wraps (90 000 seconds give 01:00:00).
QString clockText(uint64_t seconds);
// The clock text of the absolute value of a signed count of seconds.
QString durationText(int64_t seconds);
// The last eight characters of a "%Y-%m-%d %H:%M:%S" text (the whole text when shorter).
QString lastEight(const std::string& utf8);

// The step label a status text sets: "(1/3)" to "(3/3)" for the three WeChat steps, empty for
// the voice conversion; nothing for any other text (the label keeps what it shows).
std::optional<QString> stepLabelFor(const QString& status);

// The remaining seconds estimated at a tick of the page's clock: (maximum − value) × elapsed ÷
// value, from the bar's value (not 0) and the elapsed seconds.
int64_t remainingSeconds(int maximum, int value, int64_t elapsedSeconds);

} // namespace scanprogress

// The change that one or more progress reports make to the page. Every field overwrites the
// page's value, so a later change merged over an earlier one gives the same page as both
// applied in turn.
struct ScanProgressChange {
    std::optional<int> bar;
    std::optional<QString> leftTime; // the whole label text
    std::optional<QString> lastTime; // the whole label text
    std::optional<QString> status;
    std::optional<QString> step;

    bool empty() const { return !bar && !leftTime && !lastTime && !status && !step; }
    // Applies `later` over this change.
    void merge(const ScanProgressChange& later);

    // One report of MainWindow::updateIndicator.
    static ScanProgressChange fromIndicator(int kind, int index, int persent, const std::string& lefttime,
                                            const std::string& lasttime, int fileCounter);
    // One report of MainWindow::updateIndicatorState.
    static ScanProgressChange fromState(const QString& text);
};
