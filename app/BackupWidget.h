#pragma once
// The device page: finds a connected iPhone, backs it up into the working directory and hands
// the new backup to the scan.

#include "QtStdTypes.h"

#include <QWidget>

#include <map>
#include <string>

class BackupWidget : public QWidget {
    Q_OBJECT
public:
    enum BackupPageState {
        Blank = 0,
        NoDevice = 1,
        Connected = 2,
        NoPhoneHelp = 3,
        BackingUp = 4,
        DeviceError = 6,
        Disconnected = 7,
        Reconnecting = 8,
        ServiceMissing = 9,
    };

    explicit BackupWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();

    // Called on the device library's event thread for the codes 1 (added) and 2 (removed):
    // hands the event to the GUI thread and writes it to standard output. Touches no member.
    void onDeviceEvent(int event, const std::string& udid);

    int pageState = Blank;
    std::map<std::string, std::string> devices; // udid to device name, from the last detection
    std::string udid;
    QString deviceName;

signals:
    void addorremoveEvent(int event, std::string udid);

public slots:
    void getphoneList();
    void getphoneListVergin();
    void addorremoveEventImpl(int event, std::string udid);

protected:
    void paintEvent(QPaintEvent* event) override;
};
