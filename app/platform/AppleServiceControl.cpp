/*
 * Asks systemd about one fixed unit, or starts it, by running systemctl as a helper process. Both
 * query() and start() resolve the executable through program() at each call and pass on the
 * time-out and the stop flag; query() hands the printed properties to parseShow().
 */
#include "AppleServiceControl.h"

#include "services/HelperProcess.h"

#include <QDebug>
#include <QStringList>

AppleServiceControl::AppleServiceControl(QString systemctl, int timeoutMs)
    : systemctl(std::move(systemctl)), timeoutMs(timeoutMs) {}

QString AppleServiceControl::program() const {
    // Only PATH is searched: a service manager never comes from the program's own folder.
    return systemctl.isEmpty() ? HelperProcess::locate(QStringLiteral("systemctl"), QString()) : systemctl;
}

// Accepts the properties in either order and skips other lines. "LoadState=loaded" with
// "ActiveState=inactive" gives an existing, Stopped unit; "LoadState=not-found" still proves that
// a manager answered, so only exists stays false. An active state not listed below leaves Unknown.
AppleServiceControl::Status AppleServiceControl::parseShow(const QString& output) {
    Status status;
    QString load;
    QString active;
    bool loadSeen = false;
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("LoadState="))) {
            // The prefix "LoadState=" is 10 characters long, "ActiveState=" 12; the rest of the
            // line is the value.
            load = line.mid(10);
            loadSeen = true;
        } else if (line.startsWith(QLatin1String("ActiveState="))) {
            active = line.mid(12);
        }
    }
    // An answer without the unit's load state is no answer.
    if (!loadSeen || load.isEmpty()) return status;
    status.managerAvailable = true;
    status.exists = load != QLatin1String("not-found");
    if (active == QLatin1String("active"))
        status.state = State::Running;
    else if (active == QLatin1String("inactive") || active == QLatin1String("failed"))
        status.state = State::Stopped;
    else if (active == QLatin1String("activating") || active == QLatin1String("deactivating") ||
             active == QLatin1String("reloading"))
        status.state = State::Pending;
    return status;
}

AppleServiceControl::Status AppleServiceControl::query(const std::atomic<bool>* stop) const {
    HelperCall call;
    call.program = program();
    call.arguments = QStringList{QStringLiteral("show"), QStringLiteral("--property=LoadState,ActiveState"),
                      QString::fromLatin1(unitName)};
    call.timeoutMs = timeoutMs;
    call.stop = stop;
    // One call fetches both properties, so existence and state come from the same answer.
    const HelperResult result = HelperProcess::run(call);
    // No systemctl, or one that cannot reach systemd (not booted with it): no manager.
    if (!result.succeeded()) return Status();
    return parseShow(QString::fromUtf8(result.output.data(), static_cast<int>(result.output.size())));
}

bool AppleServiceControl::start(const std::atomic<bool>* stop) const {
    HelperCall call;
    call.program = program();
    // Nobody can answer a password prompt here: without this option a start that needs
    // authorisation could wait for input until the time-out.
    call.arguments = QStringList{QStringLiteral("--no-ask-password"), QStringLiteral("start"), QString::fromLatin1(unitName)};
    call.timeoutMs = timeoutMs;
    call.stop = stop;
    const HelperResult result = HelperProcess::run(call);
    if (!result.succeeded()) qDebug() << "usbmuxd start:" << QString::fromStdString(result.describe());
    return result.succeeded();
}
