#pragma once
// The native event filter that main installs on the application. It lets every event through;
// the activation request of a later start reaches the window through activate(), and a
// compositing manager that starts or stops reaches the see-through rule the windows follow.

#include <QAbstractNativeEventFilter>

class MainWindow;

class MyXcbEventFilter : public QAbstractNativeEventFilter {
public:
    explicit MyXcbEventFilter(MainWindow* window);
    ~MyXcbEventFilter() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // Brings the window to the front (restored if minimised, raised and activated).
    void activate();

private:
    MainWindow* window;
};
