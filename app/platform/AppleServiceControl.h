#pragma once
// Apple's mobile device service as this system has it: the usbmuxd daemon, managed by systemd.
// The answers follow what the device page and the driver installation ask of a service
// manager: is there a manager to ask at all, is the service installed, does it run, start it.
//
//   - manager available: systemd's systemctl is on PATH and answers (containers and machines
//     without systemd have none, and the callers then skip the check);
//   - service exists: the unit "usbmuxd.service" is known to systemd (a unit that is not found
//     means the package is not installed);
//   - running: the unit is active. On Debian usbmuxd runs only while a device is plugged in,
//     so an installed but stopped service is the normal state of an idle machine.
//
// systemctl is found through PATH when a query runs and is called with an argument vector, a
// time-out and no password prompt; tests put a fake first on PATH.

#include <QString>

#include <atomic>

class AppleServiceControl {
public:
    enum class State {
        Unknown,
        Stopped, // inactive or failed
        Pending, // activating, deactivating or reloading
        Running, // active
    };

    struct Status {
        bool managerAvailable = false;
        bool exists = false;
        State state = State::Unknown;
    };

    static constexpr const char* unitName = "usbmuxd.service";

    // systemctl: an absolute path, or empty to look for "systemctl" on PATH at each query.
    explicit AppleServiceControl(QString systemctl = QString(), int timeoutMs = 10000);

    // One question to the manager: whether it answers, whether the unit exists, its state.
    Status query(const std::atomic<bool>* stop = nullptr) const;
    // Asks the manager to start the service; true when it reports success.
    bool start(const std::atomic<bool>* stop = nullptr) const;

    // The answer of "systemctl show --property=LoadState,ActiveState" read into a status.
    static Status parseShow(const QString& output);

private:
    QString program() const;

    QString systemctl;
    int timeoutMs;
};
