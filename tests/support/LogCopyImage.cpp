/*
 * Joins the bytes of a database copy and the page images its OlderPageMap reads into one string.
 */
#include "LogCopyImage.h"

#include "FileBytes.h"

#include "format/OlderPageMap.h"

#include <vector>

namespace testkit {

std::string logCopyImage(const std::string& copyPath, const tarvo::sqlite::OlderPageMap* older) {
    std::string bytes = readFile(copyPath);
    if (!older || older->size() == 0) return bytes;
    // Room for every image at once: 3 pages of 4096 bytes take 12288.
    std::vector<unsigned char> pages(older->size() * older->getPageSize()), scratch;
    std::string problem;
    if (!older->read(0, older->size(), pages.data(), scratch, problem)) return std::string();
    bytes.append(pages.begin(), pages.end());
    return bytes;
}

} // namespace testkit
