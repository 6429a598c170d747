#pragma once

// A database and its write-ahead log as SQLite reads the pair, and the log's committed page
// images changed in place, its checksums made good again so that SQLite still takes every
// frame: for fixtures whose damage lies in what the log holds (the log's copy of page 1, its
// header or its schema) rather than in the file. The log is one the kit made (its frames whole,
// one run of salts).
//
//     const std::string image = testkit::committedImage(file, log);
//     const std::string damaged = testkit::damageLogSchema(file, log, "message",
//                                                          testkit::SchemaDamage::CreateParen, random, what);

#include "FileDamageKit.h"
#include "SurvivingRows.h"

#include <random>
#include <string>

namespace testkit {

// The page size the log's header names; 0 for a log shorter than its header.
std::size_t logPageSize(const std::string& log);

// Whether the log's committed frames hold an image of `page`.
bool logHoldsPage(const std::string& log, std::size_t page);

// `log` with the last committed frame of every page it holds carrying that page of `image`
// (a committed image of the pair, changed), every checksum made good.
std::string withCommittedPages(const std::string& log, const std::string& image);

// Writes every checksum of the log anew (the header's and each whole frame's, in order).
void rechecksumLog(std::string& log);

// `log` with `damage` made to `table`'s schema row in the pair's committed image (see
// damageSchema): the log's copy of page 1 and the other schema pages it holds, never the file.
// Throws std::runtime_error when the log holds no page 1, or the damage falls on a page the
// log does not hold.
std::string damageLogSchema(const std::string& file, const std::string& log, const std::string& table,
                            SchemaDamage damage, std::mt19937_64& random, std::string& what);

// `log` with the first 100 bytes of its page 1 (the database header SQLite reads with the log)
// replaced by those of `header`, checksums made good. Throws std::runtime_error when the log
// holds no page 1.
std::string withLogHeader(const std::string& log, const std::string& header);

} // namespace testkit
