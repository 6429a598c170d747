#include <valtrix/thumbs/IthmbExtractor.h>

#include <algorithm>
#include <array>
#include <map>

namespace tarvo {
namespace ithmb {

namespace {

constexpr unsigned kBmpHeaderSize = 54;
constexpr unsigned kTrailerSize = 28;
// Bytes of the trailer that tell an image from an empty frame; the last one is not looked at.
constexpr unsigned kTrailerCheckedBytes = 27;

using BmpHeader = std::array<unsigned char, kBmpHeaderSize>;

void putLe16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void putLe32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// BITMAPFILEHEADER + BITMAPINFOHEADER of a top-down 16-bit uncompressed image.
BmpHeader makeBmpHeader(std::uint32_t fileSize, std::uint32_t width, std::uint32_t height,
                        std::uint32_t imageSize) {
    BmpHeader h{};
    h[0] = 'B';
    h[1] = 'M';
    putLe32(&h[2], fileSize);
    putLe32(&h[10], kBmpHeaderSize);
    putLe32(&h[14], 40);
    putLe32(&h[18], width);
    putLe32(&h[22], static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)));
    putLe16(&h[26], 1);
    putLe16(&h[28], 16);
    putLe32(&h[30], 0);
    putLe32(&h[34], imageSize);
    putLe32(&h[38], 2834);
    putLe32(&h[42], 2834);
    return h;
}

const BmpHeader kHeader3303 = makeBmpHeader(1024, 22, 22, 970);
const BmpHeader kHeader3304 = makeBmpHeader(1356, 25, 25, 1302);
const BmpHeader kHeader3306 = makeBmpHeader(3176, 39, 39, 3122);
const BmpHeader kHeader3309 = makeBmpHeader(8248, 64, 64, 8194);
const BmpHeader kHeader3310 = makeBmpHeader(11456, 75, 75, 11402);
const BmpHeader kHeader3314 = makeBmpHeader(31556, 125, 125, 31502);
const BmpHeader kHeader4031 = makeBmpHeader(21656, 90, 120, 21602);

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

const std::string IthmbExtractor::ITHMBCODE_3303 = "3303";
const std::string IthmbExtractor::ITHMBCODE_3304 = "3304";
const std::string IthmbExtractor::ITHMBCODE_3306 = "3306";
const std::string IthmbExtractor::ITHMBCODE_3309 = "3309";
const std::string IthmbExtractor::ITHMBCODE_3310 = "3310";
const std::string IthmbExtractor::ITHMBCODE_3314 = "3314";
const std::string IthmbExtractor::ITHMBCODE_4031 = "4031";

namespace {

// Defined after the code strings and headers of this file, so built after them at load.
const std::map<std::string, STRUCT_ITHMB_PARAMETER> ithmbCodeToParameters = {
    // code     fw   fh   bw   bh  frameSize pixelBytes stride xOff rowBytes image  file  header
    {"3303", {24, 22, 22, 22, 1084, 1056, 48, 0, 44, 970, 1024, kHeader3303.data()}},
    {"3304", {32, 25, 25, 25, 1628, 1600, 64, 0, 52, 1302, 1356, kHeader3304.data()}},
    {"3306", {40, 39, 39, 39, 3148, 3120, 80, 0, 80, 3122, 3176, kHeader3306.data()}},
    {"3309", {64, 64, 64, 64, 8220, 8192, 128, 0, 128, 8194, 8248, kHeader3309.data()}},
    {"3310", {80, 75, 75, 75, 12028, 12000, 160, 0, 152, 11402, 11456, kHeader3310.data()}},
    {"3314", {128, 125, 125, 125, 32028, 32000, 256, 0, 252, 31502, 31556, kHeader3314.data()}},
    {"4031", {120, 120, 90, 120, 28828, 28800, 240, 30, 180, 21602, 21656, kHeader4031.data()}},
};

} // namespace

IthmbExtractor::IthmbExtractor() = default;

IthmbExtractor::~IthmbExtractor() { reset(); }

const STRUCT_ITHMB_PARAMETER* IthmbExtractor::findParameters(const std::string& code) {
    auto it = ithmbCodeToParameters.find(code);
    return it == ithmbCodeToParameters.end() ? nullptr : &it->second;
}

// The rule is the whole-text match of "^.*[\\|/]?(\d{4})\.ithmb" (ECMAScript, ignoring case).
// "." takes anything but a line feed or carriage return and also covers the optional
// separator, so the name must end in four ASCII digits and ".ithmb" in any case, with no
// line break in front of them; the digits are the last four before the suffix.
bool IthmbExtractor::matchIthmbFilename(const std::string& name, std::string& code) {
    static const char kSuffix[] = ".ithmb";
    const std::size_t suffixLength = sizeof kSuffix - 1;
    if (name.size() < 4 + suffixLength) return false;
    const std::size_t suffixAt = name.size() - suffixLength;
    for (std::size_t i = 0; i < suffixLength; ++i)
        if (asciiLower(name[suffixAt + i]) != kSuffix[i]) return false;
    const std::size_t codeAt = suffixAt - 4;
    for (std::size_t i = codeAt; i < suffixAt; ++i)
        if (!isAsciiDigit(name[i])) return false;
    for (std::size_t i = 0; i < codeAt; ++i)
        if (name[i] == '\n' || name[i] == '\r') return false;
    code = name.substr(codeAt, 4);
    return true;
}

void IthmbExtractor::open(const std::string& ithmbFilename, tarvo::common::Incident& incident) {
    std::string code;
    if (!matchIthmbFilename(ithmbFilename, code)) {
        incident.set(-1, "ithmbFilename '" + ithmbFilename + "' invalid!", VALTRIX_PLACE);
        return;
    }
    open(ithmbFilename, code, incident);
}

void IthmbExtractor::open(const std::string& ithmbFilename, const std::string& code,
                          tarvo::common::Incident& incident) {
    reset();
    ithmbCode = code;

    const STRUCT_ITHMB_PARAMETER* layout = findParameters(code);
    if (!layout) {
        incident.set(-1, "ithmbCode '" + code + "' not supports!", VALTRIX_PLACE);
        return;
    }

    auto file = std::make_unique<std::ifstream>(ithmbFilename, std::ios::in | std::ios::binary);
    std::streamoff fileSize = -1;
    if (file->is_open()) {
        file->seekg(0, std::ios::end);
        fileSize = static_cast<std::streamoff>(file->tellg());
    }
    if (!file->is_open() || fileSize < 0) {
        incident.set(-1, "ithmbFilename '" + ithmbFilename + "' open fail!", VALTRIX_PLACE);
        return;
    }

    std::vector<unsigned int> indexes;
    const unsigned long long frames =
        static_cast<unsigned long long>(fileSize) / layout->frameSize;
    for (unsigned long long i = 0; i < frames && i <= 0xFFFFFFFFull; ++i) {
        char trailer[kTrailerSize];
        file->clear();
        file->seekg(static_cast<std::streamoff>((i + 1) * layout->frameSize - kTrailerSize));
        file->read(trailer, kTrailerSize);
        // The file shrank since it was measured: the frames from here on no longer exist.
        if (file->gcount() != static_cast<std::streamsize>(kTrailerSize)) break;
        bool holdsImage = false;
        for (unsigned b = 0; b < kTrailerCheckedBytes; ++b)
            if (trailer[b] != 0) {
                holdsImage = true;
                break;
            }
        if (holdsImage) indexes.push_back(static_cast<unsigned int>(i));
    }
    file->clear();

    parameters = layout;
    stream = std::move(file);
    frameIndexes = std::move(indexes);
}

void IthmbExtractor::extractBmpFileContent(unsigned int index, char* bmpFileContent,
                                           tarvo::common::Incident& incident) {
    if (!stream) {
        incident.set(-1, "ithmb file not open!", VALTRIX_PLACE);
        return;
    }
    if (index >= getBmpFileNum()) {
        incident.set(-1, "index[" + std::to_string(index) + "] overflow!", VALTRIX_PLACE);
        return;
    }

    const STRUCT_ITHMB_PARAMETER& p = *parameters;
    std::vector<char> scratch(p.framePixelBytes);
    stream->clear();
    stream->seekg(static_cast<std::streamoff>(frameIndexes[index]) * p.frameSize);
    stream->read(scratch.data(), static_cast<std::streamsize>(scratch.size()));
    const bool complete = stream->gcount() == static_cast<std::streamsize>(scratch.size());
    stream->clear();
    if (!complete) {
        // The file shrank after open: report it rather than hand out a partial image.
        incident.set(-1, "frame[" + std::to_string(frameIndexes[index]) + "] read fail!",
                     VALTRIX_PLACE);
        return;
    }

    std::copy(p.bmpHeader, p.bmpHeader + kBmpHeaderSize, bmpFileContent);
    for (std::uint32_t r = 0; r < p.bmpHeight; ++r) {
        const char* from = scratch.data() + p.xOffset + static_cast<std::size_t>(r) * p.rowStride;
        std::copy(from, from + p.rowBytes,
                  bmpFileContent + kBmpHeaderSize + static_cast<std::size_t>(r) * p.rowBytes);
    }
    bmpFileContent[p.bmpFileSize - 2] = 0;
    bmpFileContent[p.bmpFileSize - 1] = 0;
}

std::string IthmbExtractor::getIthmbCode() const { return ithmbCode; }

unsigned int IthmbExtractor::getBmpWidth() const { return stream ? parameters->bmpWidth : 0; }

unsigned int IthmbExtractor::getBmpHeight() const { return stream ? parameters->bmpHeight : 0; }

unsigned int IthmbExtractor::getBmpFileSize() const { return stream ? parameters->bmpFileSize : 0; }

unsigned int IthmbExtractor::getBmpFileNum() const {
    return stream ? static_cast<unsigned int>(frameIndexes.size()) : 0;
}

void IthmbExtractor::reset() {
    ithmbCode.clear();
    parameters = nullptr;
    stream.reset();
    frameIndexes.clear();
}

void IthmbExtractor::close() { reset(); }

} // namespace ithmb
} // namespace tarvo
