#include "IthmbFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testkit {

const std::vector<IthmbLayout>& ithmbLayouts() {
    static const std::vector<IthmbLayout> layouts = {
        {"3303", 24, 22, 22, 0},   {"3304", 32, 25, 25, 0},    {"3306", 40, 39, 39, 0},
        {"3309", 64, 64, 64, 0},   {"3310", 80, 75, 75, 0},    {"3314", 128, 125, 125, 0},
        {"4031", 120, 120, 90, 15},
    };
    return layouts;
}

const IthmbLayout& ithmbLayout(const std::string& code) {
    for (const auto& layout : ithmbLayouts())
        if (layout.code == code) return layout;
    throw std::invalid_argument("no ithmb layout " + code);
}

unsigned ithmbFrameSize(const IthmbLayout& layout) {
    return layout.frameWidth * layout.frameHeight * 2 + 28;
}

std::uint16_t ithmbPixel(unsigned frame, unsigned row, unsigned column) {
    // Red carries the row, green the column, blue the frame and the high bits of both.
    unsigned red = row & 31;
    unsigned green = column & 31;
    unsigned blue = ((frame * 5) + (row >> 5) * 3 + (column >> 5) * 7 + 1) & 31;
    return static_cast<std::uint16_t>((red << 10) | (green << 5) | blue);
}

std::vector<unsigned char> ithmbImageTrailer(unsigned frame) {
    std::vector<unsigned char> trailer(28, 0);
    trailer[0] = static_cast<unsigned char>(frame + 1);
    trailer[4] = 0x5A;
    trailer[20] = 0x01;
    return trailer;
}

std::vector<unsigned char> ithmbFrame(const IthmbLayout& layout, unsigned frame,
                                      const std::vector<unsigned char>& trailer) {
    std::vector<unsigned char> bytes;
    bytes.reserve(ithmbFrameSize(layout));
    for (unsigned row = 0; row < layout.frameHeight; ++row)
        for (unsigned column = 0; column < layout.frameWidth; ++column) {
            std::uint16_t pixel = ithmbPixel(frame, row, column);
            bytes.push_back(static_cast<unsigned char>(pixel & 0xFF));
            bytes.push_back(static_cast<unsigned char>(pixel >> 8));
        }
    if (trailer.size() != 28) throw std::invalid_argument("an ithmb trailer has 28 bytes");
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

void writeIthmbFile(const std::string& path, const IthmbLayout& layout, unsigned frames,
                    const std::vector<unsigned>& empty) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    for (unsigned f = 0; f < frames; ++f) {
        bool isEmpty = std::find(empty.begin(), empty.end(), f) != empty.end();
        auto bytes = ithmbFrame(layout, f,
                                isEmpty ? std::vector<unsigned char>(28, 0) : ithmbImageTrailer(f));
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeSparseIthmbFile(const std::string& path, const IthmbLayout& layout, unsigned long long frames,
                          unsigned every) {
    if (every == 0) throw std::invalid_argument("every is at least 1");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    const unsigned long long frameSize = ithmbFrameSize(layout);
    for (unsigned long long f = 0; f < frames; f += every) {
        const auto bytes = ithmbFrame(layout, static_cast<unsigned>(f), ithmbImageTrailer(static_cast<unsigned>(f)));
        out.seekp(static_cast<std::streamoff>(f * frameSize));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    out.close();
    // The file's length is the whole run of frames, the last ones holes too.
    std::filesystem::resize_file(path, frames * frameSize);
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace testkit
