#pragma once
// The web pages the program's links open in the desktop's browser (help, contact, QQ contact,
// iTunes download). Each link has a configuration key and a built-in page under the maker's
// link host. Opening goes through QDesktopServices, whose URL handlers tests replace to see the
// address instead of starting a browser.

#include <QString>

class ConfigPlist;

namespace DesktopLinks {

// The page a link opens: the store's text for key when it is not empty, else the built-in page
// with the given path ("/1/help/"), which is empty when the program was built without a host.
QString address(const ConfigPlist& store, const QString& key, const char* builtInPath);

// Opens the address with the desktop's default handler. An empty address opens nothing; one the
// desktop cannot open is dropped without a message.
void open(const QString& address);

} // namespace DesktopLinks
