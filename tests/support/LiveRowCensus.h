#pragma once

// The ground truth of a scan of a damaged backup: what SQLite reads live of each database the
// scan recovers, and whether the scan's JSON (tesvolo_scan's) shows each such row live, only
// as a deleted (recovered) record, or not at all.
//
// What is read, per kind of database (columns found by name in what SQLite reads):
//   Sms          sms.db: the texts of `message` (TEXT, not empty)
//   Wechat       MM.sqlite: the texts of `Message` in every table "Chat_..." the schema lists
//                (each text as the file holds it; where it ends in NULs, as a copy cut short
//                reads past its end, as far as its bytes survive, in whole characters)
//   AddressBook  AddressBook.sqlitedb: the people of ABPerson whom the contact list keeps, a name
//                (first, last, display name or company) and a phone (an ABMultiValue number
//                with a digit) or a well-formed e-mail, each with those numbers and addresses
//   Qq           QQ.db: the friends of tb_userSummary (an integer uin), the groups of tb_troop
//                (an integer groupcode), and every chat table "tb_c2cMsg_N" / "tb_TroopMsg_N"
//                the schema lists with its rows; each number above 10000, as the QQ list counts
//                them (those up to it are the service's accounts; a 0 is a damaged row's)
//   Manifest     Manifest.db: the fileIDs of Files
// A row is what SQLite reads of it: each table is read through (up to where it fails), and each
// rowid the intact file's table holds is looked up as well, so that rows behind a damaged page
// still count where the way down to them from the table's root survives. The database is read
// with its log, from copies made in a scratch folder (the file given is only read).
//
// In the JSON, a text is live when one SMS message (or WeChat chat) of that content has obtain
// way 1, a person when a contact of status 1 has their names, every number (the digits,
// ending in the list's or the list's ending in them: a country code or trunk 0 may go) and every
// e-mail address (among the contact's blank-separated ones, letters in either case); a QQ friend or group when the account's list has its number, a chat table when
// the list counts at least its rows under its number, or, where the table's name was damaged,
// when one chat under an unknown friend (group) counts at least its rows with the same newest
// message's time and a failure says a table was read under an unknown friend (group) (without
// that failure the chat is a loss: its damage goes unsaid); a manifest row when its file is among the listed photos
// (only the files the intact backup's scan lists as photos are judged that way).

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testkit {

enum class CensusKind { Sms, Wechat, AddressBook, Qq, Manifest };

// "sms.db", "MM.sqlite", "AddressBook", "QQ.db", "Manifest.db".
std::string censusKindName(CensusKind kind);

// Table name -> the rowids SQLite read from it.
using TableRowids = std::map<std::string, std::set<long long>>;

struct LivePerson {
    long long rowid = 0;
    std::string first, last;          // digits removed, as the list shows them
    std::string shownName;            // for messages: names, else display name or company
    std::vector<std::string> phones;  // each number's digits
    std::vector<std::string> emails;  // well-formed ones
};

struct LiveRows {
    CensusKind kind = CensusKind::Sms;
    std::set<std::string> texts;                  // Sms, Wechat
    // A text holding a NUL -> the other ways the scan may rightly show it: a text whose NULs
    // are only its end (a copy cut short) as far as its bytes survive, or whole; one with a
    // byte inside made NUL as the file holds it, or without its end of NULs.
    std::map<std::string, std::set<std::string>> textForms;
    std::vector<LivePerson> people;               // AddressBook
    std::set<long long> qqFriends, qqGroups;      // Qq
    std::map<long long, long long> qqChats;       // Qq: friend's number -> rows of its table
    std::map<long long, long long> qqGroupChats;  // Qq: groupcode -> rows of its table
    // Qq: the chat's number -> its newest message's time as the list shows it ("" none).
    std::map<long long, std::string> qqChatTimes, qqGroupChatTimes;
    std::set<std::string> files;                  // Manifest: fileIDs
    bool opened = false;                          // SQLite opened the file and read its schema

    // How many rows were read (texts, people, friends, groups, chats, files).
    std::size_t size() const;
};

// What SQLite reads live of `database` (with its log `log` beside it when not empty) through
// copies made in `scratch` (made and removed here). `intact`: the rowids to look up besides
// those a read-through gives (the intact file's); `read` (when given) is filled with every
// rowid read. Each statement ends after `seconds`.
LiveRows readLiveRows(CensusKind kind, const std::string& database, const std::string& log,
                      const std::string& scratch, const TableRowids& intact = TableRowids(),
                      TableRowids* read = nullptr, unsigned seconds = 30);

// What a scan's JSON shows.
struct ShownRows {
    std::map<std::string, bool> smsTexts, wechatTexts;  // text -> shown live at least once
    struct Contact {
        std::string first, last, email;
        std::vector<std::string> phones;
        bool live = false;
    };
    std::vector<Contact> contacts;
    std::map<long long, long long> qqFriends, qqGroups;  // number -> the largest count listed
    // The chats listed under an unknown friend or group (a number below 1: a table read by its
    // rows' shape), each with its count and newest message's time.
    struct UnknownChat {
        long long count = 0;
        std::string lastTime;
    };
    std::vector<UnknownChat> qqUnknownFriends, qqUnknownGroups;
    // A failure says a chat table was read by its rows' shape, under an unknown friend / group.
    bool qqFriendByShape = false, qqGroupByShape = false;
    std::set<std::string> photoIds;                      // listed photos' stored names
    bool parsed = false;                                 // the text was a JSON object
};

ShownRows shownRows(const std::string& json);

// The live rows `shown` lacks or shows only as deleted, one line each ("text \"...\"",
// "person Wei Zhang", "QQ chat tb_c2cMsg_123: 3 rows, listed with 1", ...). `judgedFiles`: the
// manifest rows whose file is judged by the photo lists.
struct CensusVerdict {
    std::size_t live = 0;
    std::vector<std::string> missing;
    std::vector<std::string> onlyDeleted;
};

CensusVerdict judgeRows(const LiveRows& truth, const ShownRows& shown,
                        const std::set<std::string>& judgedFiles = std::set<std::string>());

// Whether a number the list shows stands for one the address book holds (digits only): the
// shown number's digits (an extension's and a service code's included) equal, or one ends in
// the other and the shorter has six digits or more.
bool samePhone(const std::string& listed, const std::string& held);

} // namespace testkit
