#include "format/FileCopy.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tarvo {
namespace sqlite {

namespace {

// The most one call moves: within what every one of the calls takes.
const std::uint64_t STEP = 1ULL << 30;

bool unsupported(int error) { return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP; }

} // namespace

bool FileCopy::copy(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::uint64_t bytes,
                    std::string& error) {
    std::uint64_t done = 0;
    // copy_file_range first; sendfile where the two files' kinds refuse it; then a plain loop.
    for (int way = 0; way < 3 && done < bytes; ++way) {
        while (done < bytes) {
            const std::uint64_t step = std::min<std::uint64_t>(STEP, bytes - done);
            loff_t in = static_cast<loff_t>(fromOffset + done), out = static_cast<loff_t>(toOffset + done);
            ssize_t moved = -1;
            if (way == 0) {
                moved = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(step), 0);
            } else if (way == 1) {
                if (::lseek(to, static_cast<off_t>(toOffset + done), SEEK_SET) < 0) break;
                off_t offset = static_cast<off_t>(fromOffset + done);
                moved = ::sendfile(to, from, &offset, static_cast<size_t>(step));
            } else {
                std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(step, 1 << 20)));
                moved = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(fromOffset + done));
                const off_t at = static_cast<off_t>(toOffset + done);
                if (moved > 0 && ::pwrite(to, buffer.data(), static_cast<size_t>(moved), at) != moved)
                    moved = -1;
            }
            if (moved < 0 && errno == EINTR) continue;
            if (moved < 0 && way < 2 && done == 0 && unsupported(errno)) break;
            if (moved <= 0) {
                error = moved == 0 ? "the file ended early" : std::strerror(errno);
                return false;
            }
            done += static_cast<std::uint64_t>(moved);
        }
    }
    if (done < bytes) {
        error = "cannot copy the file";
        return false;
    }
    return true;
}

} // namespace sqlite
} // namespace tarvo
