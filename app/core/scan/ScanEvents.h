#pragma once
// Everything a scan tells its owner while it runs. The stages and the progress monitors call
// these on their worker threads, often at the same time: an implementation must be safe to
// call from any thread. The window implements it with its queued signals (what the stages
// hand over is taken into its ScanSession on the GUI thread); tests and the headless scan tool
// record the calls.

#include "scan/ScanCodes.h"
#include "scan/ScanFailure.h"
#include "scan/ScanResults.h"

#include <QImage>
#include <QString>

#include <string>
#include <vector>

class ScanEvents {
public:
    virtual ~ScanEvents() = default;

    // The status line of the progress page.
    virtual void status(const QString& text) = 0;
    // Progress of one step: its kind, the WeChat account index (0 elsewhere), the percentage and
    // the remaining and used times as "%Y-%m-%d %H:%M:%S" texts (empty where the step has none).
    virtual void progress(IndicatorKind kind, int index, int percent, const std::string& leftTime,
                          const std::string& usedTime) = 0;
    // One line of the scan's console output (the program's standard output).
    virtual void console(const std::string& line) = 0;
    // Console output as it stands, no line end added: the WeChat recovery writes its step
    // lines in pieces (a step's text when it starts, its time and counts when it ends).
    virtual void consoleText(const std::string& text) = 0;

    // The contacts of the scan so far, made unique and sorted: they replace the earlier list.
    virtual void contactsFound(std::vector<ContactRecord> contacts) = 0;
    // The decoded frames of one thumbnail cache, in frame order (a null image for a frame that
    // did not decode); appended to the earlier ones.
    virtual void thumbnailsFound(std::vector<QImage> thumbnails) = 0;
    // One SMS pass: the seeker always, the read-back when seekSucceeded.
    virtual void smsFound(SmsScanResult result) = 0;
    // The QQ accounts (also when there are none).
    virtual void qqFound(QqScanResult result) = 0;
    // One photo category (also when it is empty).
    virtual void photosFound(PhotoCategory category, PhotoList photos) = 0;
    // WeChat: the number of message databases the stage will recover (before the first), the
    // 1-based number of the one whose recovery starts, an account's scan state, and
    // each successful recovery (one per account; the chosen file's in a database-file scan).
    virtual void wchatDatabasesCounted(int count) = 0;
    virtual void wchatDatabaseStarted(int index) = 0;
    virtual void wchatSeekState(const QString& account, WchatSeekState state) = 0;
    virtual void wchatFound(WchatScanResult result) = 0;

    // A part of the scan failed or was read only in part: a stored file that cannot be read, a
    // database the recovery refused, a stage that broke off (an unexpected error; the chain
    // goes on with the next stage). The one way every failure reaches the owner.
    virtual void failed(ScanFailure failure) = 0;
    // Every stage has run: the results can be shown (voice conversion still follows).
    virtual void scanCompleted() = 0;
    // The chain has ended, after the work that follows the scan (also when it was stopped).
    virtual void chainEnded() = 0;
};
