#pragma once

#include <cstdint>
#include <string>

namespace tarvo {
namespace sqlite {

// Copies a file's bytes into another inside the kernel (copy_file_range, else sendfile), so
// that a database of gigabytes costs one pass over its bytes and no memory of its size; a
// plain read and write stands in only where neither works for the two files.
class FileCopy {
public:
    // Copies the first `bytes` bytes of the open file `from` to the start of the open file
    // `to`. False with `error` set when they cannot all be copied.
    static bool copy(int from, int to, std::uint64_t bytes, std::string& error) {
        return copy(from, 0, to, 0, bytes, error);
    }
    // Copies `bytes` bytes of `from` at `fromOffset` to `to` at `toOffset`.
    static bool copy(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::uint64_t bytes,
                     std::string& error);

    FileCopy() = delete;
};

} // namespace sqlite
} // namespace tarvo
