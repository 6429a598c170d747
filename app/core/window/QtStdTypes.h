#pragma once
// Standard types that travel in queued signals between the workers and the GUI thread. The
// main window registers them under these names before any worker starts.

#include <QMetaType>

#include <cstdint>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::string)

inline void registerQtStdTypes() {
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<int32_t>("int32_t");
    qRegisterMetaType<std::vector<int32_t>>("std::vector<int32_t>");
}
