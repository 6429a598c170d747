#include "scan/ScanProgress.h"

namespace scanprogress {

const char* const initialStatus = "正在扫描iTunes备份文件，请稍后...";
const char* const leftTimePrefix = "预计剩余时间：";
const char* const lastTimePrefix = "已使用时间：";
const char* const voiceStatus = "正在转换语音文件，请稍后...";

std::optional<int> bandValue(int kind, int index, int persent, int fileCounter) {
    // Term by term with truncating division, as the bands are defined; 64 bits so that no
    // report, however odd, overflows.
    const int64_t p = persent;
    const int64_t n = fileCounter;
    const int64_t k = n != 0 ? 50 / n : 0;
    const int64_t i = static_cast<int64_t>(index) - 1;
    int64_t value = 0;
    switch (kind) {
    case 1: value = p / 10 + 15; break;
    case 2: value = p / 10; break;
    case 3: value = n == 0 ? (p * 33) / 100 + 1 : (p / 100) * (k / 3) + k * i + 26; break;
    case 4: value = n == 0 ? (p * 33) / 100 + 33 : k / 3 + (p / 100) * (k / 3) + k * i + 26; break;
    case 5: value = n == 0 ? (p * 33) / 100 + 67 : (p / 100) * (k / 3) + k * i + (2 * k) / 3 + 26; break;
    case 6:
    case 7: value = p; break;
    case 8: value = p / 20 + 86; break;
    case 9: value = p / 20 + 91; break;
    case 10: value = p / 20 + 96; break;
    case 11: value = p / 10 + 75; break;
    case 12: value = p / 20 + 10; break;
    default: return std::nullopt;
    }
    if (value < 0 || value > 100) return std::nullopt; // the bar ignores it
    return static_cast<int>(value);
}

bool carriesTimes(int kind, int fileCounter) {
    if (kind == 6) return true;
    return (kind == 3 || kind == 4 || kind == 5) && fileCounter == 0;
}

QString clockText(uint64_t seconds) {
    const uint64_t ofDay = seconds % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(ofDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(ofDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(ofDay % 60, 2, 10, QLatin1Char('0'));
}

QString durationText(int64_t seconds) {
    const uint64_t magnitude = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
    return clockText(magnitude);
}

QString lastEight(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())).right(8);
}

std::optional<QString> stepLabelFor(const QString& status) {
    if (status == QStringLiteral("正在扫描好友...")) return QStringLiteral("(1/3)");
    if (status == QStringLiteral("正在扫描聊天记录...")) return QStringLiteral("(2/3)");
    if (status == QStringLiteral("正在扫描、分析记录...")) return QStringLiteral("(3/3)");
    if (status == QString::fromUtf8(voiceStatus)) return QString();
    return std::nullopt;
}

int64_t remainingSeconds(int maximum, int value, int64_t elapsedSeconds) {
    if (value == 0) return 0;
    return (static_cast<int64_t>(maximum) - value) * elapsedSeconds / value;
}

} // namespace scanprogress

void ScanProgressChange::merge(const ScanProgressChange& later) {
    if (later.bar) bar = later.bar;
    if (later.leftTime) leftTime = later.leftTime;
    if (later.lastTime) lastTime = later.lastTime;
    if (later.status) status = later.status;
    if (later.step) step = later.step;
}

ScanProgressChange ScanProgressChange::fromIndicator(int kind, int index, int persent, const std::string& lefttime,
                                                     const std::string& lasttime, int fileCounter) {
    ScanProgressChange change;
    change.bar = scanprogress::bandValue(kind, index, persent, fileCounter);
    if (scanprogress::carriesTimes(kind, fileCounter)) {
        if (!lefttime.empty())
            change.leftTime = QString::fromUtf8(scanprogress::leftTimePrefix) + scanprogress::lastEight(lefttime);
        if (!lasttime.empty())
            change.lastTime = QString::fromUtf8(scanprogress::lastTimePrefix) + scanprogress::lastEight(lasttime);
    }
    return change;
}

ScanProgressChange ScanProgressChange::fromState(const QString& text) {
    ScanProgressChange change;
    change.status = text;
    change.step = scanprogress::stepLabelFor(text);
    return change;
}
