#include "sources/MbdbReader.h"

#include "sources/Sha1.h"

#include <cstring>
#include <fstream>

const char MbdbReader::HEADER[6] = {'m', 'b', 'd', 'b', 0x05, 0x00};

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

// Reads a stream in large chunks and hands out contiguous byte ranges of up to one string
// field (65 535 bytes) or the fixed block.
class ChunkReader {
public:
    explicit ChunkReader(std::istream& stream) : in(stream), buffer(CHUNK) {}

    // Makes `size` bytes available at `bytes`; false when the stream ends first.
    bool take(std::size_t size, const char*& bytes) {
        if (end - begin < size && !fill(size)) return false;
        bytes = buffer.data() + begin;
        begin += size;
        return true;
    }

    bool atEnd() {
        if (begin < end) return false;
        return !fill(1);
    }

private:
    static const std::size_t CHUNK = 1 << 20;

    bool fill(std::size_t needed) {
        std::size_t have = end - begin;
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, have);
            begin = 0;
            end = have;
        }
        if (buffer.size() < needed) buffer.resize(needed);
        while (end < needed && in) {
            in.read(buffer.data() + end, static_cast<std::streamsize>(buffer.size() - end));
            std::streamsize got = in.gcount();
            if (got <= 0) break;
            end += static_cast<std::size_t>(got);
        }
        return end >= needed;
    }

    std::istream& in;
    std::vector<char> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
};

enum class Rule { Plain, Hex };

// Reads one string field; false when the data ends inside it.
bool readField(ChunkReader& reader, Rule rule, std::string& value) {
    const char* bytes = nullptr;
    if (!reader.take(2, bytes)) return false;
    const unsigned length = (unsigned(static_cast<unsigned char>(bytes[0])) << 8) |
                            static_cast<unsigned char>(bytes[1]);
    if (length == 0xFFFF || length == 0) {
        value.clear();
        return true;
    }
    if (!reader.take(length, bytes)) return false;
    value = rule == Rule::Plain ? MbdbReader::plainText(bytes, length)
                                : MbdbReader::hexRuleText(bytes, length);
    return true;
}

bool readRecord(ChunkReader& reader, Sha1& sha, ManifestRecord& record) {
    if (!readField(reader, Rule::Plain, record.domain) ||
        !readField(reader, Rule::Plain, record.relativePath) ||
        !readField(reader, Rule::Plain, record.linkTarget) ||
        !readField(reader, Rule::Hex, record.dataHash) ||
        !readField(reader, Rule::Hex, record.encryptionKey)) {
        return false;
    }
    const char* fixed = nullptr;
    if (!reader.take(MbdbReader::FIXED_BYTES, fixed)) return false;
    const unsigned char* fixedBytes = reinterpret_cast<const unsigned char*>(fixed);
    record.fixedFields = MbdbReader::fixedFieldsText(fixedBytes);
    record.flag = static_cast<signed char>(fixedBytes[38]);
    record.propertyCount = static_cast<signed char>(fixedBytes[39]);
    // The fixed block opens with the file's mode: its type bits say a regular file.
    record.listedAsFile = (((unsigned(fixedBytes[0]) << 8) | fixedBytes[1]) & 0xF000) == 0x8000;
    for (int i = 0; i < record.propertyCount; ++i) {
        std::pair<std::string, std::string> property;
        if (!readField(reader, Rule::Plain, property.first) ||
            !readField(reader, Rule::Hex, property.second)) {
            return false;
        }
        record.properties.push_back(std::move(property));
    }
    sha.update(record.domain);
    sha.update("-", 1);
    sha.update(record.relativePath);
    record.fileID = sha.final();
    return true;
}

} // namespace

std::string MbdbReader::plainText(const char* bytes, std::size_t size) {
    const void* zero = std::memchr(bytes, 0, size);
    return std::string(bytes, zero ? static_cast<const char*>(zero) - bytes : size);
}

std::string MbdbReader::hexRuleText(const char* bytes, std::size_t size) {
    bool binary = false;
    for (std::size_t i = 0; i < size && !binary; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        binary = byte < 0x20 || byte >= 0x80;
    }
    if (!binary) return std::string(bytes, size);
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        hex.push_back(HEX_DIGITS[byte >> 4]);
        hex.push_back(HEX_DIGITS[byte & 0x0F]);
    }
    return hex;
}

std::string MbdbReader::fixedFieldsText(const unsigned char* bytes) {
    char text[90];
    std::size_t out = 0;
    for (std::size_t i = 0; i < FIXED_BYTES; ++i) {
        const bool boundary = i == 2 || i == 6 || i == 10 || i == 14 || i == 18 || i == 22 ||
                              i == 26 || i == 30 || i == 38 || i == 39;
        if (boundary) text[out++] = ' ';
        text[out++] = HEX_DIGITS[bytes[i] >> 4];
        text[out++] = HEX_DIGITS[bytes[i] & 0x0F];
    }
    return std::string(text, out);
}

std::string MbdbReader::readHexString(std::istream& in) {
    unsigned char length[2];
    if (!in.read(reinterpret_cast<char*>(length), 2)) return std::string();
    const unsigned size = (unsigned(length[0]) << 8) | length[1];
    if (size == 0xFFFF || size == 0) return std::string();
    std::string bytes(size, '\0');
    in.read(&bytes[0], size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return hexRuleText(bytes.data(), bytes.size());
}

std::vector<ManifestRecord> MbdbReader::read(std::istream& in, ManifestReadReport* report) {
    std::vector<ManifestRecord> records;
    ManifestReadReport local;
    local.kind = ManifestKind::Mbdb;

    ChunkReader reader(in);
    const char* header = nullptr;
    if (!reader.take(sizeof(HEADER), header) || std::memcmp(header, HEADER, sizeof(HEADER)) != 0) {
        local.error = "not a Manifest.mbdb (wrong header)";
    } else {
        Sha1 sha;
        while (!reader.atEnd()) {
            ManifestRecord record;
            if (!readRecord(reader, sha, record)) {
                local.truncated = true;
                local.error = "Manifest.mbdb ends inside record " + std::to_string(records.size() + 1);
                break;
            }
            records.push_back(std::move(record));
        }
    }
    local.records = records.size();
    if (report) *report = local;
    return records;
}

std::vector<ManifestRecord> MbdbReader::read(const std::string& path, ManifestReadReport* report) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (report) {
            *report = ManifestReadReport();
            report->kind = ManifestKind::Mbdb;
            report->error = "cannot open " + path;
        }
        return {};
    }
    return read(in, report);
}
