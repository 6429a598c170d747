#pragma once
// Shared pieces of the widget tests: a private copy of the run folder, an output folder for
// rendered pictures, and closing modal dialogs from a timer so that no test blocks on one.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QApplication;

namespace GuiTest {

// Moves the working directory into a fresh private copy of the staged run folder (the current
// directory when the test starts): "res" is linked, "configplist" and "temp" are copied. Called
// again, it makes the private folder afresh.
void enterPrivateRunFolder();

// Copies the folder from into to, sub-folders included.
bool copyTree(const QString& from, const QString& to);

// The staged run folder the test started in.
QString stagedRunFolder();

// Where a test leaves pictures for a person to look at ($TESVOLO_TEST_OUTPUT, made on demand).
QString outputPath(const QString& fileName);

// A picture of the widget one pixel per 96-dpi pixel: the interface is scaled by the screen's
// resolution, so a grab holds more pixels; each pixel here is the one at the centre of its
// 96-dpi pixel, so that coordinates and colours read as at 96 dpi.
QImage logicalShot(QWidget* widget);

// Calls act on the next modal widget that becomes active, polling from a timer for at most
// timeoutMs; act typically clicks a button or calls done(). Call before the code that runs
// the dialog's exec().
void whenModal(std::function<void(QWidget*)> act, int timeoutMs = 5000);

// Counts the emissions of a signal that workers emit, on the receiver's (GUI) thread, after the
// receiver's own earlier connections: a QSignalSpy counts on the emitting thread and races with
// the test's reads.
template <typename Sender, typename Signal>
std::shared_ptr<int> countQueued(Sender& sender, Signal signal) {
    auto count = std::make_shared<int>(0);
    QObject::connect(&sender, signal, &sender, [count] { ++*count; }, Qt::QueuedConnection);
    return count;
}

// Which configuration the test runs with: "staged" (the run folder's own file), or the name
// its "// gui-test-config:" line gave ("none": no file at all).
QString configName();

// Takes the place of the desktop's browser for http and https addresses while it lives: the
// program's links land in urls instead of opening anything.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder();
    ~UrlRecorder() override;
    QList<QUrl> urls;

public slots:
    void openUrl(const QUrl& url);
};

// One widget's expected place in a layout table.
struct Placed {
    const char* name;
    QWidget* widget;
    QRect rect;
};

// Checks every widget's geometry against its place; a difference fails the running test with
// the widget's name, where it stands and where it should.
void checkPlaces(const std::vector<Placed>& table);

// The style sheet of a button drawn by its images in the normal, hover and pressed states, as
// the pages write it ("QPushButton{border-image: url(res/4.png);}QPushButton:hover{...").
QString buttonStyle(const QString& normal, const QString& hover, const QString& pressed);

// A left-button press at pos, a move by delta with the button held, and the release, sent to
// the widget that lies under pos in window (the window itself or a child, from which an ignored
// event travels up to the window as it would from the mouse).
void dragBy(QWidget* window, const QPoint& pos, const QPoint& delta);

// The application of a widget test, with the UI font substitution. Qt's offscreen platform
// never frees the screen it makes while the application is built; allocations of that moment
// are kept out of the leak check.
std::unique_ptr<QApplication> makeApplication(int& argc, char** argv);

} // namespace GuiTest

// main() of a widget test: private run folder, then the application, then QtTest.
#define TESVOLO_GUI_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char** argv) {                                                                                  \
        GuiTest::enterPrivateRunFolder();                                                                              \
        const auto app = GuiTest::makeApplication(argc, argv);                                                         \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
