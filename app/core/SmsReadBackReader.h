#pragma once
// Reads the SMS result database back into conversations: the newest 10 000 messages of the
// view ISMS_ShortMessage, each with its correspondent's name.
//
// A message without a handle gets a conversation of its own, numbered from 800001 in the
// order met; a row whose handle is no integer is left out, and so is a message whose date
// text begins with a year up to 2001 (a date of 0 reads as 2001-01-01). A NULL date is kept.

#include "ScanResults.h"

#include <string>
#include <vector>

class CorrespondentNames;

class SmsReadBackReader {
public:
    static constexpr unsigned kMaxMessages = 10000;
    static constexpr int kFirstOwnHandle = 800001;

    // The statement run on the result database.
    static const std::string& statement();

    // Reads `resultDb` (null gives nothing); names come from `names`. A failed query gives what
    // was read before the failure.
    static SmsReadBack load(void* resultDb, CorrespondentNames& names);

    SmsReadBackReader() = delete;
};
