#pragma once

// Seeded random damage of any file of a backup, for the backup fuzzer: bits flipped, bytes set
// to values readers trip on, header bytes, a cut, a chunk copied over another place or
// repeated in place and, for a SQLite file, a byte of one page's b-tree header; and damage to
// one frame of a SQLite write-ahead log (its page number, its commit size or bytes of its page)
// whose checksums are then made good again, so that SQLite still takes the damaged frames.
// The same generator state gives the same damage; `what` says what was done.

#include <random>
#include <string>

namespace testkit {

std::string randomDamage(std::string bytes, bool sqlite, std::mt19937_64& random, std::string& what);

std::string randomLogDamage(std::string bytes, std::mt19937_64& random, std::string& what);

} // namespace testkit
