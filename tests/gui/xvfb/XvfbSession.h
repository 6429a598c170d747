#pragma once
// Drives the real program on a private X server: starts Xvfb on a free display, lists the
// top-level windows (title, geometry, stacking order), takes screenshots, covers windows, and
// starts the program in a private copy of the run folder with its own runtime folder.

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace xtest {

struct TopLevel {
    uint32_t id = 0;
    QString title;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};

class XvfbSession {
public:
    // Starts Xvfb with a 1920x1080x24 screen (or `screen`, "<w>x<h>x<depth>") at 96 dpi;
    // available() is false when Xvfb is missing or does not start.
    explicit XvfbSession(const std::string& screen = "1920x1080x24");
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    bool available() const { return connection != nullptr; }
    const std::string& display() const { return displayName; }

    // Top-level windows, bottom of the stack first.
    std::vector<TopLevel> topLevels();
    // Waits for a viewable top-level whose title equals title (any title when empty) and whose
    // size is at least minWidth by minHeight. Returns whether one appeared within the time.
    bool waitForWindow(const QString& title, int minWidth, int minHeight, int timeoutMs, TopLevel* found = nullptr);
    // Waits for a viewable top-level other than `window` larger than 100 by 100 (a dialog of
    // the program's). Returns whether one appeared within the time.
    bool waitForDialog(const TopLevel& window, int timeoutMs, TopLevel* found);
    QImage grab();
    // One screen pixel (cheaper than a whole screenshot).
    QColor pixel(int x, int y);
    // Waits until the screen pixel at (x, y) has the colour.
    bool waitForPixel(int x, int y, QColor colour, int timeoutMs);
    // Moves the pointer to (x, y) on the screen and clicks the left button there, as a person's
    // click (the X server's XTEST extension); false when the server lacks it.
    bool click(int x, int y);
    // Clicks the point (x, y) of the window's 96-dpi layout; `scale` is the window's width over
    // its 96-dpi width (1068).
    bool clickIn(const TopLevel& window, double scale, double x, double y);
    // Moves the pointer to (x, y) on the screen without a click (a person pointing at something,
    // for its tooltip); false when the server lacks XTEST.
    bool hover(int x, int y);
    // Presses and releases the key of an X key symbol (0xff0d: Return) for the window with the
    // input focus; false when the server lacks XTEST or has no key for the symbol.
    bool pressKey(uint32_t keysym);
    // Maps a plain window of one colour above everything.
    uint32_t cover(int x, int y, int width, int height, uint32_t rgb);
    // Takes (true) or gives up (false) the selection a compositing manager owns, _NET_WM_CM_S0,
    // as one does that starts or stops: programs then take it that one runs, or none. Nothing
    // composites on Xvfb all the same: a see-through pixel stays black on the screen.
    void pretendCompositing(bool running);

private:
    pid_t serverPid = -1;
    std::string displayName;
    xcb_connection_t* connection = nullptr;
    uint32_t root = 0;
    uint32_t selectionOwner = 0;  // the window that owns the compositing manager's selection
    int screenWidth = 0;
    int screenHeight = 0;
};

// One run of the program.
class ProgramRun {
public:
    // runFolder: the folder to run in (made by makeRunFolder); runtimeFolder: the private
    // runtime folder; display empty: DISPLAY unset. extraEnv is added to the environment.
    ProgramRun(const QString& runFolder, const QString& runtimeFolder, const std::string& display,
               const std::map<std::string, std::string>& extraEnv = {});
    ~ProgramRun();

    pid_t pid() const { return child; }
    // Waits for the program to end; returns its wait status, or -1 when it still runs.
    int waitExit(int timeoutMs);
    bool signal(int number);
    // Sends the signal to the program's main (GUI) thread alone. A signal sent to the process
    // goes to any thread that does not block it at that moment: while the main thread starts a
    // thread, say, another one takes it.
    bool signalMainThread(int number);
    // What the program wrote to standard output so far.
    std::string output() const;
    // Waits until the output holds `text`; false when it did not within the time.
    bool waitForOutput(const std::string& text, int timeoutMs) const;

private:
    pid_t child = -1;
    QString outputFile;
};

// A private copy of the staged run folder under parent ("res" linked, "temp" copied); the staged
// configplist is copied when withConfig, else the folder has none.
QString makeRunFolder(const QString& parent, bool withConfig);
// A private runtime folder (mode 0700) under parent.
QString makeRuntimeFolder(const QString& parent);
// Writes the sample backup into the folder `backup` with the mkbackup tool; empty when it is
// there, else why not (for a test's failure message).
std::string writeSampleBackup(const QString& mkbackupTool, const QString& backup);
// The environment of a program run that finds the device service running (a stand-in
// "systemctl" in the new folder `binFolder`, first on PATH; so no driver dialog) and no iTunes
// folder (AppData empty: the run folder's backups are the list).
std::map<std::string, std::string> deviceServiceEnvironment(const std::string& binFolder);
// The screen point of the point (x, y) of a window's 96-dpi layout (see XvfbSession::clickIn).
QPoint layoutPoint(const TopLevel& window, double scale, double x, double y);
// From the device page: opens the backup list, chooses its first row and presses the start
// button, as a person does; false when a click could not be made.
bool startScanOfFirstBackup(XvfbSession& xvfb, const TopLevel& window, double scale);
// The environment variable `name`, or `fallback` when it is unset or empty.
std::string envOr(const char* name, const char* fallback);
// The resolutions a test runs the program at: TESVOLO_SCREEN_DPIS ("96 144 192"), else `fallback`.
QStringList screenDpis(const char* fallback);
// Keeps a screenshot as <name>.png in the folder TESVOLO_TEST_OUTPUT names (nothing without one).
void keepScreenshot(const QImage& shot, const QString& name);

} // namespace xtest
