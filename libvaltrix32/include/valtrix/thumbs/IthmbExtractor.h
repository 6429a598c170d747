#pragma once

#include <valtrix/ValtrixExport.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace ithmb {

// Frame layout of one thumbnail cache code and the BMP file it turns into.
struct VALTRIX_EXPORT STRUCT_ITHMB_PARAMETER {
    std::uint32_t frameWidth;      // pixels per frame row in the file
    std::uint32_t frameHeight;     // rows per frame in the file
    std::uint32_t bmpWidth;        // pixels per row of the BMP
    std::uint32_t bmpHeight;       // rows of the BMP (also the rows copied)
    std::uint32_t frameSize;       // bytes from one frame to the next: pixels and a 28-byte trailer
    std::uint32_t framePixelBytes; // pixel bytes read per frame
    std::uint16_t rowStride;       // bytes from one frame row to the next
    std::uint16_t xOffset;         // bytes skipped at the start of each frame row
    std::uint16_t rowBytes;        // bytes copied per row, the BMP row length
    std::uint32_t bmpImageSize;    // BMP pixel data size: bmpHeight * rowBytes + 2
    std::uint32_t bmpFileSize;     // whole BMP file: bmpImageSize + 54
    const unsigned char* bmpHeader; // the 54 header bytes of this code
};

// Reads the photo thumbnail caches (.ithmb) of an iPhone backup: each file is a run of
// fixed-size frames of 16-bit pixels whose layout is told by the four-digit code that ends
// the file name. Frames holding an image are indexed at open and turned into BMP file
// images on demand. One extractor belongs to one thread.
class VALTRIX_EXPORT IthmbExtractor {
public:
    static const std::string ITHMBCODE_3303;
    static const std::string ITHMBCODE_3304;
    static const std::string ITHMBCODE_3306;
    static const std::string ITHMBCODE_3309;
    static const std::string ITHMBCODE_3310;
    static const std::string ITHMBCODE_3314;
    static const std::string ITHMBCODE_4031;

    IthmbExtractor();
    ~IthmbExtractor();
    IthmbExtractor(const IthmbExtractor&) = delete;
    IthmbExtractor& operator=(const IthmbExtractor&) = delete;

    // Takes the code from the four digits right before the final ".ithmb" of the name.
    void open(const std::string& ithmbFilename, tarvo::common::Incident& incident);
    void open(const std::string& ithmbFilename, const std::string& ithmbCode,
              tarvo::common::Incident& incident);

    // Writes the index-th indexed frame as a whole BMP file of getBmpFileSize() bytes.
    void extractBmpFileContent(unsigned int index, char* bmpFileContent,
                               tarvo::common::Incident& incident);

    std::string getIthmbCode() const;
    unsigned int getBmpWidth() const;
    unsigned int getBmpHeight() const;
    unsigned int getBmpFileSize() const;
    unsigned int getBmpFileNum() const;

    void reset();
    void close();

    // The layout of a code, or null for an unsupported one.
    static const STRUCT_ITHMB_PARAMETER* findParameters(const std::string& ithmbCode);

    // Whole-name match of the file-name rule: true with the four code digits when the name
    // ends in four digits and ".ithmb" (any case) and holds no line break before them.
    static bool matchIthmbFilename(const std::string& ithmbFilename, std::string& ithmbCode);

private:
    std::string ithmbCode;
    const STRUCT_ITHMB_PARAMETER* parameters = nullptr;
    std::unique_ptr<std::ifstream> stream;
    std::vector<unsigned int> frameIndexes;
};

} // namespace ithmb
} // namespace tarvo
