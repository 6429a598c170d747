// carve_probe FILE 'CREATE TABLE ...' [--threads N] [--no-overflow]
//
// Carves the records of one table out of a SQLite file and prints one JSON object per line for
// each record, in page and offset order, then a summary line. For checking the carving engine
// from outside; a file that cannot be read gives {"error":...} and exit status 1, a bad argument
// (no such file, a thread count that is no number from 0 to 256) the usage line and status 2.

#include <valtrix/base/Incident.h>
#include <valtrix/carve/RecordFilter.h>
#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/carve/SqliteDatabaseSeeker.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/Table.h>
#include "ToolArgs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace tarvo;

namespace {

// JSON string of raw bytes: invalid UTF-8 becomes U+FFFD, control characters are escaped.
std::string jsonString(const std::string& bytes) {
    std::string out = "\"";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
                    out += escaped;
                } else {
                    out += static_cast<char>(b);
                }
            }
            ++i;
            continue;
        }
        // Length and lowest value of a well-formed sequence with this lead byte.
        size_t length = 0;
        unsigned int code = 0;
        unsigned int lowest = 0;
        if (b >= 0xC2 && b <= 0xDF) { length = 2; code = b & 0x1F; lowest = 0x80; }
        else if (b >= 0xE0 && b <= 0xEF) { length = 3; code = b & 0x0F; lowest = 0x800; }
        else if (b >= 0xF0 && b <= 0xF4) { length = 4; code = b & 0x07; lowest = 0x10000; }
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) valid = false;
            else code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (valid && (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (valid) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += "\"";
    return out;
}

std::string jsonValue(const sqlite::FieldValue& value) {
    if (value.isNull()) return "null";
    if (value.isInteger()) return std::to_string(value.getIntegerValue());
    if (value.isReal()) {
        const double real = value.getRealValue();
        if (!std::isfinite(real)) return "null";
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", real);
        std::string text = buffer;
        // JSON numbers never use a decimal comma, whatever the locale.
        std::replace(text.begin(), text.end(), ',', '.');
        return text;
    }
    if (value.isText()) return jsonString(value.getTextValue());
    if (value.isBlob()) {
        static const char digits[] = "0123456789abcdef";
        auto blob = value.getBlobValue();
        std::string hex;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(blob.first.get());
        for (unsigned int i = 0; i < blob.second; ++i) {
            hex += digits[bytes[i] >> 4];
            hex += digits[bytes[i] & 15];
        }
        return "{\"blob\":\"" + hex + "\"}";
    }
    return "null";
}

struct Line {
    unsigned int page;
    unsigned int offset;
    std::string text;
};

class KeepAll : public sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<sqlite::Record>&) const override { return true; }
};

class Printer : public sqlite::SeekEventHandler {
public:
    std::vector<Line> lines;

    void beforeSeekPage(unsigned int) override {}
    void afterSeekPage(unsigned int) override {}
    int seekedRecord(std::shared_ptr<sqlite::Record>& record) override {
        auto head = record->getRecordSkippedHead();
        const unsigned int offset = head ? head->getMinimalOffset() : 0;
        std::string text = "{\"page\":" + std::to_string(record->getPageNumber()) +
                           ",\"offset\":" + std::to_string(offset) + ",\"rowid\":" +
                           (head && head->isValid(2) ? std::to_string(head->getRowId()) : "null") +
                           ",\"payloadSize\":" +
                           (head && head->isValid(1) ? std::to_string(head->getRecordSize()) : "null") +
                           ",\"values\":[";
        bool first = true;
        for (unsigned int index : record->getAllFieldIndexes()) {
            if (!first) text += ",";
            first = false;
            text += jsonValue(*record->getFieldValueByFieldIndex(index));
        }
        text += "]}";
        lines.push_back({record->getPageNumber(), offset, std::move(text)});
        return 1;
    }
};

int fail(const std::string& message) {
    std::cout << "{\"error\":" << jsonString(message) << "}" << std::endl;
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const char* const usage = "usage: carve_probe FILE 'CREATE TABLE ...' [--threads N] [--no-overflow]";
    if (argc < 3) return toolargs::refuse(usage, "");
    if (!toolargs::existingFile(argv[1])) return toolargs::refuse(usage, std::string("no such file: ") + argv[1]);
    unsigned int threads = 1;
    bool followOverflow = true;
    for (int i = 3; i < argc; ++i) {
        unsigned long long value = 0;
        if (std::strcmp(argv[i], "--threads") == 0) {
            if (i + 1 >= argc || !toolargs::number(argv[++i], 0, 256, value))
                return toolargs::refuse(usage, "--threads takes a whole number from 0 to 256");
            threads = static_cast<unsigned int>(value);
        } else if (std::strcmp(argv[i], "--no-overflow") == 0) {
            followOverflow = false;
        } else {
            return toolargs::refuse(usage, std::string("unknown argument: ") + argv[i]);
        }
    }
    if (threads == 0) threads = 1;
    try {
        sqlite::schema::Table table = sqlite::schema::Table::parse(argv[2]);
        if (!table.check()) return fail("Table definition unusable!");
        sqlite::Database database;
        common::Incident incident;
        database.open(argv[1], incident);
        if (!incident.succeeded()) return fail(incident.getMessage());
        const auto start = std::chrono::steady_clock::now();
        KeepAll filter;
        std::vector<Printer> printers(threads);
        std::vector<sqlite::SeekEventHandler*> handlers;
        for (Printer& printer : printers) handlers.push_back(&printer);
        sqlite::SqliteDatabaseSeeker seeker(database, table, &filter, followOverflow);
        seeker.seek(threads, nullptr, handlers.data(), incident);
        if (!incident.succeeded()) return fail(incident.getMessage());
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::vector<Line> lines;
        for (Printer& printer : printers)
            for (Line& line : printer.lines) lines.push_back(std::move(line));
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            return a.page != b.page ? a.page < b.page : a.offset < b.offset;
        });
        for (const Line& line : lines) std::cout << line.text << "\n";
        std::cout << "{\"summary\":{\"pages\":" << database.getPages() << ",\"records\":" << lines.size()
                  << ",\"ms\":" << ms << "}}" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
