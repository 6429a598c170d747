#include "ReadOnlyConnection.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <gtest/gtest.h>

namespace testkit {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;

ReadOnlyConnection::ReadOnlyConnection(const std::string& path) {
    Incident incident;
    db = SqliteAssistant::openDatabaseReadOnly(path, incident);
    EXPECT_NE(db, nullptr) << incident.getMessage();
}

ReadOnlyConnection::~ReadOnlyConnection() { SqliteAssistant::closeDatabase(db); }

} // namespace testkit
