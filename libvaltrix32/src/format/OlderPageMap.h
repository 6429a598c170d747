#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "format/FileHandle.h"

namespace tarvo {
namespace sqlite {

// Where the bytes of each older page image of a log replay lie: the page data of one of the
// log's frames, a page of the database file as stored, or a blank page (a pointer-map place).
// The files stay open, read-only, with the map, and the images are read from them where they
// are: nothing is copied. Each image is checked against the hash the replay took of it, so a
// file cut or changed since it was read gives a failure, never other bytes. Any number of
// threads may read at once.
class OlderPageMap {
public:
    enum class From : unsigned char { Blank, Log, StoredFile };
    struct Place {
        std::uint64_t offset = 0;  // of the page's bytes in their file
        std::uint64_t hash = 0;    // PageHash of the bytes the replay read
        From from = From::Blank;
    };

    OlderPageMap() = default;
    OlderPageMap(FileHandle log, FileHandle stored, unsigned int pageSize, std::vector<Place> places);
    OlderPageMap(const OlderPageMap&) = delete;
    OlderPageMap& operator=(const OlderPageMap&) = delete;

    std::size_t size() const { return places.size(); }
    const Place& place(std::size_t index) const { return places[index]; }
    unsigned int getPageSize() const { return pageSize; }
    // Unique to this map among all made in the process: what a reader's window keeps to tell
    // whose pages it holds (another map may later live at the same address).
    std::uint64_t getIdentity() const { return identity; }

    // Reads images `first` to `first + count - 1` (counted from 0) into `into`, `count` pages;
    // images whose bytes follow each other in the log are read in one go through `scratch`.
    // False with the reason in `problem` when a file no longer holds the bytes the replay read.
    bool read(std::size_t first, std::size_t count, unsigned char* into, std::vector<unsigned char>& scratch,
              std::string& problem) const;
    // The first reason a read failed, empty while none has: the carving that skipped what it
    // could not read tells it once it is done.
    std::string problem() const;

private:
    bool readPlaces(std::size_t first, std::size_t count, unsigned char* into, std::vector<unsigned char>& scratch,
                    std::string& problem) const;

    FileHandle log;
    FileHandle stored;
    std::uint64_t identity = 0;
    unsigned int pageSize = 0;
    std::vector<Place> places;
    mutable std::mutex problemMutex;
    mutable std::string firstProblem;
};

} // namespace sqlite
} // namespace tarvo
