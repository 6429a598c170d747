#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tarvo {
namespace sqlite {

// A file descriptor closed with its owner, read and written at offsets (pread, pwrite), so
// that any number of threads may share it.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd(fd) {}
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : fd(other.fd) { other.fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            if (fd >= 0) ::close(fd);
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }

    // Reads `count` bytes at `offset`; false when fewer could be read.
    bool readAt(unsigned char* bytes, std::size_t count, std::uint64_t offset) const {
        return readSomeAt(bytes, count, offset) == count;
    }
    // Reads up to `count` bytes at `offset`; the number read (fewer at the end or on failure).
    std::size_t readSomeAt(unsigned char* bytes, std::size_t count, std::uint64_t offset) const {
        std::size_t total = 0;
        while (total < count) {
            const ssize_t got = ::pread(fd, bytes + total, count - total, static_cast<off_t>(offset + total));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            total += static_cast<std::size_t>(got);
        }
        return total;
    }
    bool writeAt(const unsigned char* bytes, std::size_t count, std::uint64_t offset) const {
        while (count > 0) {
            const ssize_t put = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            bytes += put;
            count -= static_cast<std::size_t>(put);
            offset += static_cast<std::uint64_t>(put);
        }
        return true;
    }

private:
    int fd = -1;
};

} // namespace sqlite
} // namespace tarvo
