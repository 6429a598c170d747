#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Geometry of one thumbnail cache code, as the phone writes it.
struct IthmbLayout {
    std::string code;
    unsigned frameWidth;   // pixels per frame row
    unsigned frameHeight;  // rows per frame
    unsigned bmpWidth;     // pixels per BMP row
    unsigned cropLeft;     // pixels cut at the left of each row
};

// The seven layouts the library reads.
const std::vector<IthmbLayout>& ithmbLayouts();
const IthmbLayout& ithmbLayout(const std::string& code);

// Frame size in the file: the pixels and a 28-byte trailer.
unsigned ithmbFrameSize(const IthmbLayout& layout);

// The 16-bit pixel written at (row, column) of frame `frame`: distinct per frame, row and
// column, all five-bit channels in use, top bit clear.
std::uint16_t ithmbPixel(unsigned frame, unsigned row, unsigned column);

// One frame of the file: its pixels follow ithmbPixel; `trailer` gives the 28 trailer bytes
// (an all-zero trailer marks an empty frame).
std::vector<unsigned char> ithmbFrame(const IthmbLayout& layout, unsigned frame,
                                      const std::vector<unsigned char>& trailer);

// A trailer the phone writes for a frame that holds an image.
std::vector<unsigned char> ithmbImageTrailer(unsigned frame);

// Writes `frames` frames; `empty` lists the frame numbers written with an all-zero trailer.
void writeIthmbFile(const std::string& path, const IthmbLayout& layout, unsigned frames,
                    const std::vector<unsigned>& empty = {});

// Writes a cache of `frames` frames as a sparse file: only every `every`-th frame (0, every,
// 2 * every ...) is written, pixels and image trailer; the rest stay holes, read as empty
// frames. A cache of gigabytes costs a few megabytes of disk.
void writeSparseIthmbFile(const std::string& path, const IthmbLayout& layout, unsigned long long frames,
                          unsigned every);

} // namespace testkit
