#pragma once

// The message and handle tables of a small sms.db-like fixture, and the layouts a reader knows
// of them (see MendedSource): for the tests of a file mended from its pages.

#include <valtrix/carve/MendedSource.h>

#include <vector>

namespace testkit {

inline constexpr const char* SMS_LIKE_MESSAGE_DDL =
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, "
    "handle_id INTEGER DEFAULT 0, date INTEGER, is_from_me INTEGER DEFAULT 0)";
inline constexpr const char* SMS_LIKE_HANDLE_DDL =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, service TEXT NOT NULL)";

// The two tables by name, with the definitions above.
const std::vector<tarvo::sqlite::KnownLayout>& smsLikeLayouts();

} // namespace testkit
