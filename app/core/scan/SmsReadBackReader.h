#pragma once
// Reads the SMS result database back into conversations: every message of the view
// ISMS_ShortMessage, newest first, each with its correspondent's name.
//
// A conversation is a message's own handle id, also when the handle's row is gone (a deleted
// conversation keeps its messages together, with an empty address). A message without a
// handle id gets a conversation of its own, numbered from 800001 in the order met; a row
// whose handle id is no integer is left out, and so is a carved message whose date text
// begins with a year up to 2001 (a date of 0 reads as 2001-01-01). A live message is kept
// whatever its date: one before 2001 with that date, one SQLite cannot show (past the year
// 9999) as NULL, an unknown date, like a NULL date.
//
// The rows are read one at a time in place (nothing but the kept messages is held), so a
// database of a million messages costs the memory of its messages.

#include "scan/ScanResults.h"

#include <string>
#include <vector>

class CorrespondentNames;

class SmsReadBackReader {
public:
    static constexpr int kFirstOwnHandle = 800001;

    // The statement run on the result database.
    static const std::string& statement();

    // Reads `resultDb` (null gives nothing); names come from `names`. A failed query gives what
    // was read before the failure.
    static SmsReadBack load(void* resultDb, CorrespondentNames& names);

    SmsReadBackReader() = delete;
};
