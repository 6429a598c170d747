#include "InfoPlistFixture.h"

#include <QDateTime>

#include "PlistBytes.h"

#include <plist/plist.h>

#include <stdexcept>

namespace testkit {

namespace {

const long long MAC_EPOCH = 978307200;  // 2001-01-01 in seconds since 1970

std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

void keyString(std::string& out, const std::string& indent, const std::string& key, const std::string& value) {
    out += indent + "<key>" + escapeXml(key) + "</key>\n" + indent + "<string>" + escapeXml(value) + "</string>\n";
}

long long macSeconds(const std::string& isoDate) {
    QDateTime time = QDateTime::fromString(QString::fromStdString(isoDate), Qt::ISODate);
    if (!time.isValid()) throw std::runtime_error("bad Info.plist date " + isoDate);
    return time.toSecsSinceEpoch() - MAC_EPOCH;
}

} // namespace

std::string infoPlistXml(const InfoPlistValues& values) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    keyString(out, "\t", "Build Version", values.buildVersion);
    if (values.deviceName) {
        out += "\t<key>Device Name</key>\n";
        if (values.commentBeforeDeviceName) out += "\t<!-- the name the user gave the phone -->\n";
        out += "\t<string>" + escapeXml(*values.deviceName) + "</string>\n";
        keyString(out, "\t", "Display Name", *values.deviceName);
    }
    keyString(out, "\t", "GUID", "0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    keyString(out, "\t", "IMEI", "356123456789012");
    if (values.lastBackupDate) out += "\t<key>Last Backup Date</key>\n\t<date>" + *values.lastBackupDate + "</date>\n";
    keyString(out, "\t", "Product Name", "iPhone 6s");
    keyString(out, "\t", "Product Type", values.productType);
    keyString(out, "\t", "Product Version", values.productVersion);
    if (values.serialNumber) keyString(out, "\t", "Serial Number", *values.serialNumber);
    keyString(out, "\t", "Target Identifier", values.uniqueIdentifier);
    keyString(out, "\t", "Target Type", "Device");
    keyString(out, "\t", "Unique Identifier", values.uniqueIdentifier);
    out += "\t<key>iTunes Files</key>\n\t<dict>\n\t\t<key>IC-Info.sidv</key>\n\t\t<data>\n\t\tAAECAwQFBgc=\n\t\t</data>\n\t</dict>\n";
    out += "\t<key>iTunes Settings</key>\n\t<dict>\n";
    if (values.nestedDeviceName) keyString(out, "\t\t", "Device Name", "Nested Name");
    keyString(out, "\t\t", "LibraryApplications", "");
    out += "\t</dict>\n";
    keyString(out, "\t", "iTunes Version", "12.10.11.2");
    out += "</dict>\n</plist>\n";
    return out;
}

std::string infoPlistBinary(const InfoPlistValues& values) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "Build Version", plist_new_string(values.buildVersion.c_str()));
    if (values.deviceName) {
        plist_dict_set_item(root, "Device Name", plist_new_string(values.deviceName->c_str()));
        plist_dict_set_item(root, "Display Name", plist_new_string(values.deviceName->c_str()));
    }
    if (values.lastBackupDate) {
        plist_dict_set_item(root, "Last Backup Date",
                            plist_new_date(static_cast<int32_t>(macSeconds(*values.lastBackupDate)), 0));
    }
    plist_dict_set_item(root, "Product Type", plist_new_string(values.productType.c_str()));
    plist_dict_set_item(root, "Product Version", plist_new_string(values.productVersion.c_str()));
    if (values.serialNumber) plist_dict_set_item(root, "Serial Number", plist_new_string(values.serialNumber->c_str()));
    plist_dict_set_item(root, "Unique Identifier", plist_new_string(values.uniqueIdentifier.c_str()));
    plist_t settings = plist_new_dict();
    if (values.nestedDeviceName) plist_dict_set_item(settings, "Device Name", plist_new_string("Nested Name"));
    plist_dict_set_item(root, "iTunes Settings", settings);
    return binaryPlistBytes(root);
}

} // namespace testkit
