/*
 * Starts a private Xvfb server and the real program as child processes, and acts as an X client
 * that finds windows, reads pixels and injects input through XTEST. Tests poll: the wait functions
 * repeat a window listing, a pixel read or a read of the output file until a match or a timeout.
 * Window geometry from topLevels() feeds clickIn(), which turns 96-dpi layout points into screen
 * points. Most input calls end in a reply round trip, so the server has handled them on return,
 * though the program may not have. The session must outlive the runs that use its display.
 */
#include "XvfbSession.h"

#include "GuiTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xtest {

namespace {

// The name is interned even when no client has used it yet, so XCB_ATOM_NONE comes back only when
// the request itself failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// The length is counted in 32-bit units, so 1024 reads up to 4096 bytes. A missing property, or
// one of another type, has no value bytes and gives an empty string, which topLevels() uses to try
// a second property.
QString property(xcb_connection_t* c, uint32_t window, xcb_atom_t name, xcb_atom_t type) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr);
    QString text;
    if (reply && xcb_get_property_value_length(reply) > 0)
        text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return text;
}

} // namespace

XvfbSession::XvfbSession(const std::string& screen) {
    // Xvfb picks a free display itself and reports the number through this pipe. The write end has
    // no close-on-exec flag, so it stays open across the exec, and its descriptor number is passed
    // as text after -displayfd.
    int report[2];
    if (::pipe(report) != 0) return;
    serverPid = ::fork();
    if (serverPid == 0) {
        ::close(report[0]);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        // The server's messages are dropped unless this variable names a log file; appending keeps
        // the messages of several sessions in one file.
        if (const char* log = std::getenv("TESVOLO_XVFB_LOG")) {
            const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(fd, 2);
        } else {
            ::dup2(devnull, 2);
        }
        const std::string fd = std::to_string(report[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-dpi", "96", "-nolisten",
                 "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(report[1]);
    // The parent has closed its own write end, so a server that dies early ends the read at once
    // instead of using up the timeout. The 10 seconds apply to each byte, not to the whole number.
    // The bytes "99" and a line end give display ":99".
    std::string number;
    pollfd p{report[0], POLLIN, 0};
    char c;
    // Xvfb writes the display number and a line end once it accepts connections.
    while (::poll(&p, 1, 10000) == 1 && ::read(report[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(report[0]);
    // With no number the connection stays null, which is what makes available() false.
    if (number.empty()) return;
    displayName = ":" + number;
    int screenNumber = 0;
    connection = xcb_connect(displayName.c_str(), &screenNumber);
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // failed object still has to be released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    root = it.data->root;
    screenWidth = it.data->width_in_pixels;
    screenHeight = it.data->height_in_pixels;
}

XvfbSession::~XvfbSession() {
    // The client leaves before its server is stopped. SIGTERM lets Xvfb shut down in order, and
    // the waitpid after it keeps no zombie behind.
    if (connection) xcb_disconnect(connection);
    if (serverPid > 0) {
        ::kill(serverPid, SIGTERM);
        int status = 0;
        ::waitpid(serverPid, &status, 0);
    }
}

// Lists the direct children of the root window, in the stacking order the server reports. Unmapped
// helper windows are listed too, with viewable false, so callers have to filter.
std::vector<TopLevel> XvfbSession::topLevels() {
    std::vector<TopLevel> windows;
    if (!connection) return windows;
    const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        TopLevel w;
        w.id = children[i];
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, w.id), nullptr);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, w.id), nullptr);
        // A window can vanish between the tree query and these requests. Its replies are then
        // null, and the entry keeps its defaults: not viewable, size 0 by 0.
        if (attributes) w.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (geometry) {
            w.x = geometry->x;
            w.y = geometry->y;
            w.width = geometry->width;
            w.height = geometry->height;
        }
        std::free(attributes);
        std::free(geometry);
        w.title = property(connection, w.id, netName, utf8);
        if (w.title.isEmpty()) w.title = property(connection, w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        windows.push_back(w);
    }
    std::free(tree);
    return windows;
}

// Looks at least once, even with a timeout of 0. When several windows match, the lowest in the
// stack wins.
bool XvfbSession::waitForWindow(const QString& title, int minWidth, int minHeight, int timeoutMs, TopLevel* found) {
    QElapsedTimer timer;
    timer.start();
    do {
        for (const TopLevel& w : topLevels()) {
            if (w.viewable && (title.isEmpty() || w.title == title) && w.width >= minWidth && w.height >= minHeight) {
                if (found) *found = w;
                return true;
            }
        }
        QThread::msleep(20);
    } while (timer.elapsed() < timeoutMs);
    return false;
}

QImage XvfbSession::grab() {
    if (!connection) return {};
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, static_cast<uint16_t>(screenWidth),
                      static_cast<uint16_t>(screenHeight), ~0u),
        &error);
    if (!reply) {
        std::fprintf(stderr, "screen grab failed: X error %d\n", error ? error->error_code : -1);
        std::free(error);
        return {};
    }
    // The inner QImage only borrows the reply's memory, so the deep copy must be made before the
    // reply is freed. Format_RGB32 matches a screen of depth 24 stored in 4 bytes per pixel;
    // another depth given to the constructor would not fit it.
    const QImage image = QImage(xcb_get_image_data(reply), screenWidth, screenHeight, QImage::Format_RGB32).copy();
    std::free(reply);
    return image;
}

QColor XvfbSession::pixel(int x, int y) {
    if (!connection) return {};
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, ~0u),
        nullptr);
    // A point off the screen makes the server answer with an error, so there is no reply and the
    // caller gets an invalid colour.
    if (!reply || xcb_get_image_data_length(reply) < 4) {
        std::free(reply);
        return {};
    }
    const uint8_t* bgrx = xcb_get_image_data(reply);
    // The bytes arrive as blue, green, red and padding, so they are taken in reverse: 30 20 10 00
    // is the colour with red 0x10, green 0x20, blue 0x30.
    const QColor colour(bgrx[2], bgrx[1], bgrx[0]);
    std::free(reply);
    return colour;
}

bool XvfbSession::waitForPixel(int x, int y, QColor colour, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    do {
        // QColor's comparison includes the colour model and alpha, so pass an opaque RGB colour;
        // the same shade given as HSV would not match.
        if (pixel(x, y) == colour) return true;
        QThread::msleep(30);
    } while (timer.elapsed() < timeoutMs);
    return false;
}

QPoint layoutPoint(const TopLevel& window, double scale, double x, double y) {
    // Only the offset is scaled, since the window's position is already in screen pixels. With the
    // window at (100, 50) and scale 1.5, the layout point (799, 101) becomes 1198.5 and 151.5,
    // rounded to 1199 and 152, so the result is (1299, 202).
    return {window.x + static_cast<int>(std::lround(x * scale)), window.y + static_cast<int>(std::lround(y * scale))};
}

bool XvfbSession::clickIn(const TopLevel& window, double scale, double x, double y) {
    const QPoint p = layoutPoint(window, scale, x, y);
    return click(p.x(), p.y());
}

bool startScanOfFirstBackup(XvfbSession& xvfb, const TopLevel& window, double scale) {
    // The mode bar's backup half, the list's first row, the start button.
    if (!xvfb.clickIn(window, scale, 4 + 795, 54 + 47)) return false;
    // The next click is aimed at the page this one opens; the pause gives the program time to show
    // it.
    QThread::msleep(800);
    if (!xvfb.clickIn(window, scale, 4 + 240, 149 + 93 + 24)) return false;
    QThread::msleep(500);
    // True means that the clicks were delivered, not that a scan began; the caller has to watch
    // for its effect.
    return xvfb.clickIn(window, scale, 4 + 856 + 81, 149 + 502 + 26);
}

bool XvfbSession::click(int x, int y) {
    if (!connection) return false;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present) return false;
    // The coordinates count for motion events only. Button events happen where the pointer stands,
    // which is why the press and release below can pass 0, 0 after the move.
    const auto fake = [this](uint8_t type, uint8_t detail, int16_t px, int16_t py) {
        xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME, root, px, py, 0);
    };
    fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
    xcb_flush(connection);
    // The pauses, each after a flush, let the program handle the pointer's arrival before the
    // press, and the press before the release.
    QThread::msleep(50);
    fake(XCB_BUTTON_PRESS, 1, 0, 0);
    xcb_flush(connection);
    QThread::msleep(50);
    fake(XCB_BUTTON_RELEASE, 1, 0, 0);
    // Asking for the input focus is only a way to wait: its reply comes after the server has
    // processed every earlier request on this connection.
    xcb_get_input_focus_reply_t* sync = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(sync);
    return true;
}

// Any other large window counts as the dialog, including one made by cover() or an earlier dialog
// still on the screen. `found` must not be null, and a timeout of 0 looks at nothing.
bool XvfbSession::waitForDialog(const TopLevel& window, int timeoutMs, TopLevel* found) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        for (const TopLevel& other : topLevels())
            if (other.viewable && other.id != window.id && other.width > 100 && other.height > 100) {
                *found = other;
                return true;
            }
        QThread::msleep(100);
    }
    return false;
}

bool XvfbSession::hover(int x, int y) {
    if (!connection) return false;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present) return false;
    // Two moves a pixel apart, so that the widget under the pointer sees it arrive and stay.
    for (int step = 0; step < 2; ++step) {
        xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(x + step),
                            static_cast<int16_t>(y), 0);
        xcb_flush(connection);
        QThread::msleep(50);
    }
    xcb_get_input_focus_reply_t* sync = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(sync);
    return true;
}

// No modifier is held down, so pass a symbol that its key gives without Shift, such as the letters
// and the dot of "mm.sqlite".
bool XvfbSession::pressKey(uint32_t keysym) {
    if (!connection) return false;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present) return false;
    // The key that gives the symbol in the server's keyboard map.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Keycodes lie between 8 and 255, so the count is at most 248 and fits the byte.
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (!map) return false;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map);
    // The map is one flat array with perKey symbols for each keycode in turn. With min_keycode 8,
    // a match in row 28 means keycode 36.
    const int perKey = map->keysyms_per_keycode;
    uint8_t keycode = 0;
    for (int key = 0; key < count && keycode == 0; ++key)
        for (int i = 0; i < perKey; ++i)
            if (symbols[key * perKey + i] == keysym) {
                keycode = static_cast<uint8_t>(setup->min_keycode + key);
                break;
            }
    std::free(map);
    // 0 is below every valid keycode, so it can stand for "no key has this symbol".
    if (keycode == 0) return false;
    xcb_test_fake_input(connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(connection);
    QThread::msleep(50);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_get_input_focus_reply_t* sync = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(sync);
    return true;
}

// Call it only when available() is true. The window stays until the session's connection closes,
// and topLevels() lists it like any other.
uint32_t XvfbSession::cover(int x, int y, int width, int height, uint32_t rgb) {
    const xcb_window_t window = xcb_generate_id(connection);
    // The values must follow the order of the mask's bits: the background pixel, then
    // override-redirect, which keeps a window manager from placing or framing the window.
    const uint32_t values[] = {rgb, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    const uint32_t stack[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, stack);
    xcb_get_input_focus_reply_t* sync = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(sync);
    return window;
}

void XvfbSession::pretendCompositing(bool running) {
    if (!connection) return;
    // The owner window is made once and reused for later starts. It is input-only and never
    // mapped, so it paints nothing and the waits for viewable windows pass over it.
    if (running && selectionOwner == 0) {
        selectionOwner = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, selectionOwner, root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    // The suffix S0 names screen 0, the one screen Xvfb is started with. Setting the owner to none
    // is how the selection is given up.
    xcb_set_selection_owner(connection, running ? selectionOwner : XCB_NONE, atom(connection, "_NET_WM_CM_S0"),
                            XCB_CURRENT_TIME);
    xcb_get_input_focus_reply_t* sync = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(sync);
}

ProgramRun::ProgramRun(const QString& runFolder, const QString& runtimeFolder, const std::string& display,
                       const std::map<std::string, std::string>& extraEnv) {
    // Time and object address keep two runs in one folder from sharing a file. The child opens
    // this path after its chdir, so runFolder must be absolute for output() to read the same file.
    outputFile = runFolder + QStringLiteral("/stdout-") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                 QStringLiteral("-") + QString::number(reinterpret_cast<quintptr>(this));
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const size_t eq = entry.find('=');
        // Splits at the first equals sign only, so "A=b=c" keeps "b=c" as the value of A.
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // The desktop's own display and font settings must not leak into the run, or the program could
    // open its windows on the developer's screen or at another scale.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env.erase("QT_QPA_PLATFORM");
    env.erase("QT_FONT_DPI");
    if (!display.empty()) env["DISPLAY"] = display;
    env["XDG_RUNTIME_DIR"] = runtimeFolder.toStdString();
    // A killed program has no leak report to give.
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    // Applied last, so the caller's values win over both the inherited ones and those set above.
    for (const auto& e : extraEnv) env[e.first] = e.second;
    std::vector<std::string> entries;
    for (const auto& e : env) entries.push_back(e.first + "=" + e.second);
    std::vector<char*> envp;
    // These pointers refer into the strings of `entries`, which must not change or grow from here
    // on. Everything is built before the fork because the child of a process with threads should
    // do little more than system calls before exec.
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string folder = runFolder.toStdString();
    const std::string out = outputFile.toStdString();
    child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        // Standard output and standard error go to the same file, so output() also holds the
        // program's error messages.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        char program[] = TESVOLO_BINARY;
        char* argv[] = {program, nullptr};
        ::execve(program, argv, envp.data());
        ::_exit(127);
    }
}

ProgramRun::~ProgramRun() {
    // A run already collected by waitExit() has child -1 and is left alone; otherwise the program
    // is killed and reaped here, so none outlives its test.
    if (child > 0) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
}

int ProgramRun::waitExit(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    do {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            // Once reaped, the process id may be given to another process, so it is forgotten here
            // and later signals do nothing.
            child = -1;
            // This is the raw wait status, to be read with WIFEXITED and the like: on Linux an
            // exit code of 1 gives 256, and death by SIGKILL gives 9.
            return status;
        }
        QThread::msleep(5);
    } while (timer.elapsed() < timeoutMs);
    return -1;
}

bool ProgramRun::signal(int number) {
    // The check on child matters: kill with -1 would signal every process the user may reach.
    return child > 0 && ::kill(child, number) == 0;
}

bool ProgramRun::signalMainThread(int number) {
    // On Linux the main thread's id equals the process id, hence the same number twice.
    return child > 0 && ::syscall(SYS_tgkill, child, child, number) == 0;
}

std::string ProgramRun::output() const {
    QFile file(outputFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool ProgramRun::waitForOutput(const std::string& text, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // Searches the whole output from the start of the run, so text printed before the call
        // matches at once.
        if (output().find(text) != std::string::npos) return true;
        QThread::msleep(50);
    }
    return false;
}

std::map<std::string, std::string> deviceServiceEnvironment(const std::string& binFolder) {
    ::mkdir(binFolder.c_str(), 0700);
    const std::string systemctl = binFolder + "/systemctl";
    QFile script(QString::fromStdString(systemctl));
    if (script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        script.write("#!/bin/sh\nprintf 'LoadState=loaded\\nActiveState=active\\n'\n");
    // Closing writes out the buffered script; the chmod after it adds the execute bit, without
    // which the PATH lookup would pass it over.
    script.close();
    ::chmod(systemctl.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // The rest of PATH stays behind the new folder, so other commands are still found.
    return {{"PATH", binFolder + ":" + (path ? path : "/usr/bin:/bin")}, {"AppData", ""}};
}

void keepScreenshot(const QImage& shot, const QString& name) {
    const QByteArray out = qgetenv("TESVOLO_TEST_OUTPUT");
    if (out.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(out));
    // The null image of a failed grab() writes no file.
    shot.save(QString::fromLocal8Bit(out) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

QStringList screenDpis(const char* fallback) {
    // Repeated spaces give no empty entries. A value of spaces alone counts as set and gives an
    // empty list, so a loop over it runs no test body.
    return QString::fromStdString(envOr("TESVOLO_SCREEN_DPIS", fallback)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

std::string writeSampleBackup(const QString& mkbackupTool, const QString& backup) {
    QProcess tool;
    tool.start(mkbackupTool, {backup});
    // If the time runs out, the QProcess destructor kills the tool on return.
    if (!tool.waitForFinished(180000)) return "mkbackup did not end within 3 minutes";
    // The exit status is checked first because the exit code means nothing after a crash.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return "mkbackup failed: " + tool.readAllStandardError().toStdString();
    if (!QFileInfo(backup + QStringLiteral("/Info.plist")).isFile()) return "mkbackup wrote no Info.plist";
    return {};
}

QString makeRunFolder(const QString& parent, bool withConfig) {
    const QString folder = parent + QStringLiteral("/run");
    // Removes what an earlier run left, since link and copy do not replace existing files. The
    // "res" link itself is deleted, not the staged folder it points to.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QDir staged(QStringLiteral(TESVOLO_RUN_FOLDER));
    // "res" is shared with the staged folder, so a write through it would reach every run, while
    // "temp" is copied so that each run can change its own.
    QFile::link(staged.filePath(QStringLiteral("res")), folder + QStringLiteral("/res"));
    if (staged.exists(QStringLiteral("temp"))) GuiTest::copyTree(staged.filePath(QStringLiteral("temp")), folder + QStringLiteral("/temp"));
    if (withConfig) QFile::copy(staged.filePath(QStringLiteral("configplist")), folder + QStringLiteral("/configplist"));
    return folder;
}

QString makeRuntimeFolder(const QString& parent) {
    const QString folder = parent + QStringLiteral("/runtime");
    QDir().mkpath(folder);
    // Set explicitly because mkpath's mode depends on the umask, and Qt expects XDG_RUNTIME_DIR to
    // be open to its owner alone.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

} // namespace xtest
