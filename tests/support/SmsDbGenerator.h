#pragma once

// Makes an iPhone message database (sms.db) with the layout iOS writes: the handle, message,
// chat, chat_message_join, chat_handle_join, attachment and message_attachment_join tables
// with their iOS column names, types and DEFAULT clauses, a WAL-mode header, 4096-byte pages
// and secure delete off. Conversations between phone and e-mail handles are filled with
// English and Chinese texts (some long enough to need overflow pages), then a chosen set of
// rows is deleted the way the phone deletes them. The ground truth records every handle and
// message, whether it was deleted, and whether its bytes are still whole in the file.
//
//     testkit::SmsDbOptions options;
//     options.messages = 400;
//     testkit::SmsDbTruth truth = testkit::makeSmsDb(dir.file("sms.db"), options);
//
// Every failure of SQLite or of file access throws std::runtime_error.

#include <ostream>
#include <string>
#include <vector>

namespace testkit {

// The message table as iOS versions create it: iOS 6 and 7 (38 columns, no item type), iOS 8 to
// 10 (51), iOS 11 and 12 (71, the reaction and iCloud columns), iOS 13 (72). The handle table is
// the same in each. iOS 11 and later keep their dates in nanoseconds: set nanosecondDates too.
enum class SmsLayout { Ios6, Ios9, Ios11, Ios13 };

struct SmsDbOptions {
    unsigned seed = 7;
    SmsLayout layout = SmsLayout::Ios9;
    // iOS writes 4096-byte pages; a smaller file for tests that try every byte of it.
    unsigned pageSize = 4096;
    unsigned phoneHandles = 8;
    unsigned emailHandles = 3;
    unsigned messages = 400;
    // ROWID of the first message: a phone in use for a while has removed its first rows.
    long long firstMessageRowId = 1001;
    long long firstHandleRowId = 1;
    // iOS 11 and later keep date, date_read and date_delivered in nanoseconds since 2001.
    bool nanosecondDates = false;
    // Seconds since 2001-01-01 of the first message (2016-01-01).
    long long firstDate = 473299200;
    // The generator's "now" (2021-12-01, before the kit's backups are made): no message, read
    // or delivery is dated after it. Messages come minutes to two hours apart; when that would
    // run past now they come closer together, and when even seconds apart would, the first
    // message is dated earlier, never before 2007.
    long long nowDate = 660009600;
    // Every n-th message is long enough to spill into overflow pages (0: none).
    unsigned longMessageEvery = 97;
    // The length of a long message's text in bytes, about (0: 4500 to 9000).
    unsigned longTextBytes = 0;
    // Every n-th message has no text (an attachment-only or group-action row; 0: none).
    unsigned nullTextEvery = 53;
    // Every n-th message that has a text keeps it only in attributedBody, its text column NULL,
    // as iOS 16 writes edited messages and others (0: none).
    unsigned bodyOnlyTextEvery = 0;
    // Every n-th short message carries emoji or other characters beyond U+FFFF: single ones,
    // skin tones, joined families, flags, keycaps, CJK extension B (0: none).
    unsigned emojiEvery = 0;

    // Deletions, applied in this order:
    // the oldest messages as one contiguous range ("keep messages" expiry), as a fraction;
    double oldestRangeFraction = 0.05;
    // one phone conversation: its messages, chat, joins and handle;
    bool deletePhoneConversation = true;
    // one e-mail conversation the same way;
    bool deleteEmailConversation = true;
    // then every n-th message still present, one by one (0: none).
    unsigned singleDeleteEvery = 23;
    // and last one long message (its overflow pages go to the freelist).
    bool deleteLongMessage = true;

    // The rows stay in the write-ahead log: the database file holds only the one page written
    // when the log mode was set (schema format 0), every table and row is in "<path>-wal"
    // (and "-shm") beside it, as on a phone that has not checkpointed since. "Intact" below
    // then speaks of the database with its log applied.
    bool rowsInLog = false;

    // Work out for every deleted row whether its bytes are still whole in the file
    // (a search of the file per row: keep it off for large files).
    bool checkIntact = true;
};

struct SmsDbHandle {
    long long rowId = 0;
    std::string id;
    std::string country;
    std::string service;
    std::string uncanonicalizedId;  // empty: NULL
    bool email = false;
    bool deleted = false;
    bool intact = false;  // deleted and its whole cell is still in the file
};

struct SmsDbMessage {
    long long rowId = 0;
    std::string guid;
    bool hasText = true;
    std::string text;
    bool bodyOnly = false;  // the text is only in attributedBody; the text column is NULL
    long long handleId = 0;
    std::string service;
    // As stored in the file (seconds or nanoseconds since 2001).
    long long date = 0;
    long long dateRead = 0;
    long long dateDelivered = 0;
    // The same in seconds since 2001.
    long long dateSeconds = 0;
    long long dateReadSeconds = 0;
    int isDelivered = 0;
    int isFromMe = 0;
    int isRead = 0;
    int isSent = 0;
    bool overflow = false;  // the record needs overflow pages
    bool deleted = false;
    // Deleted, and its record from the second column on (and its overflow content) is still
    // whole in the file: only the first bytes of the cell may have been reused by SQLite.
    bool intact = false;
};

struct SmsDbTruth {
    std::vector<SmsDbHandle> handles;
    std::vector<SmsDbMessage> messages;
    unsigned pageSize = 0;
    unsigned pages = 0;

    const SmsDbHandle* handle(long long rowId) const;
    unsigned deletedMessages() const;
    unsigned intactMessages() const;
};

SmsDbTruth makeSmsDb(const std::string& path, const SmsDbOptions& options = SmsDbOptions());

// The ground truth as tab-separated lines: "handle", rowid, id, service, deleted, intact;
// "message", rowid, handle, date, date_read (stored units), deleted, intact, overflow, text
// (line breaks and tabs written as \n and \t).
void writeSmsDbTruth(const SmsDbTruth& truth, std::ostream& out);

} // namespace testkit
