#include "MyXcbEventFilter.h"

#include "CompositingManager.h"
#include "MainWindow.h"
#include "window/SeeThroughRule.h"

#include <QTimer>

MyXcbEventFilter::MyXcbEventFilter(MainWindow* mainWindow) : window(mainWindow) {}

MyXcbEventFilter::~MyXcbEventFilter() = default;

bool MyXcbEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long*) {
    // A selection changed owner, perhaps the compositing manager's: once Qt has taken the event,
    // the rule hears whether one runs now (it tells the windows only when that changed).
    if (CompositingManager::isSelectionChange(eventType, message)) {
        SeeThroughRule* rule = &SeeThroughRule::shared();
        QTimer::singleShot(0, rule, [rule] { rule->setCompositing(CompositingManager::running()); });
    }
    return false;
}

void MyXcbEventFilter::activate() {
    if (window) window->showImpl();
}
