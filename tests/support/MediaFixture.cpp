#include "MediaFixture.h"

#include <QBuffer>
#include <QImage>

#include <stdexcept>
#include <vector>

namespace testkit {

namespace {

QImage patternImage(unsigned width, unsigned height, unsigned seed) {
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            image.setPixel(static_cast<int>(x), static_cast<int>(y),
                           qRgb((x * 7 + seed * 40) & 0xFF, (y * 5 + seed * 90) & 0xFF, ((x + y) * 3 + seed * 13) & 0xFF));
        }
    }
    return image;
}

// A GIF89a with a 128-colour grey palette. The LZW stream uses 8-bit codes only: a clear code
// every 100 pixels keeps the decoder's table from growing past 8 bits.
std::string encodeGif(unsigned width, unsigned height, unsigned seed) {
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) throw std::runtime_error("bad GIF size");
    std::string out = "GIF89a";
    auto put16 = [&out](unsigned value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>(value >> 8));
    };
    put16(width);
    put16(height);
    out.push_back(static_cast<char>(0xF6));  // global table of 2^(6+1) = 128 colours, 8 bits
    out.push_back('\0');
    out.push_back('\0');
    for (unsigned i = 0; i < 128; ++i) {
        for (int c = 0; c < 3; ++c) out.push_back(static_cast<char>(i * 2));
    }
    out.push_back(',');
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    out.push_back('\0');
    out.push_back('\x07');  // minimum code size 7: clear 128, end 129

    std::vector<unsigned char> codes;
    codes.push_back(128);
    unsigned sinceClear = 0;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            if (sinceClear == 100) {
                codes.push_back(128);
                sinceClear = 0;
            }
            codes.push_back(static_cast<unsigned char>((x + 3 * y + seed * 17) & 0x7F));
            ++sinceClear;
        }
    }
    codes.push_back(129);
    for (std::size_t i = 0; i < codes.size(); i += 255) {
        std::size_t n = std::min<std::size_t>(255, codes.size() - i);
        out.push_back(static_cast<char>(n));
        out.append(reinterpret_cast<const char*>(codes.data() + i), n);
    }
    out.push_back('\0');
    out.push_back(';');
    return out;
}

unsigned nextRandom(unsigned& state) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
}

} // namespace

std::string makeImage(unsigned width, unsigned height, ImageFormat format, unsigned seed) {
    if (format == ImageFormat::Gif) return encodeGif(width, height, seed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const char* name = format == ImageFormat::Jpeg ? "JPG" : "PNG";
    if (!patternImage(width, height, seed).save(&buffer, name)) {
        throw std::runtime_error(std::string("Qt cannot write ") + name + " images (image plugins missing?)");
    }
    return bytes.toStdString();
}

std::string makeWchatVoiceStandIn(unsigned frames, unsigned seed) {
    std::string out("\x02#!SILK_V3", 10);
    unsigned state = seed + 1;
    for (unsigned f = 0; f < frames; ++f) {
        const unsigned size = 20 + nextRandom(state) % 40;
        out.push_back(static_cast<char>(size & 0xFF));
        out.push_back(static_cast<char>(size >> 8));
        for (unsigned i = 0; i < size; ++i) out.push_back(static_cast<char>(nextRandom(state) & 0xFF));
    }
    return out;
}

std::string makeVideoStandIn(unsigned seed) {
    std::string out("\x00\x00\x00\x18" "ftypmp42" "\x00\x00\x00\x00" "mp42isom", 24);
    out += std::string("\x00\x00\x00\x10" "mdat", 8);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((seed * 31 + i) & 0xFF));
    return out;
}

} // namespace testkit
