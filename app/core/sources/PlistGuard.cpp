#include "sources/PlistGuard.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

const char BINARY_MAGIC[] = "bplist00";
const std::uint64_t TRAILER_SIZE = 32;

bool refuse(QString* why, const QString& reason) {
    if (why) *why = reason;
    return false;
}

QString tooDeep() {
    return QStringLiteral("property list nested deeper than %1 levels").arg(PlistGuard::MAX_DEPTH);
}

QString tooMany() { return QStringLiteral("property list of more than %1 objects").arg(PlistGuard::MAX_NODES); }

QString tooLarge() {
    return QStringLiteral("property list expanding to more than %1 bytes").arg(PlistGuard::MAX_EXPANDED_BYTES);
}

// The index just past the first `end` at or after `from`; -1 when there is none.
int skipPast(const QByteArray& text, int from, const char* end) {
    const int at = text.indexOf(end, from);
    return at < 0 ? -1 : at + static_cast<int>(qstrlen(end));
}

// The index of the `>` closing the markup that starts at `from`, quoted values skipped; -1 when
// the text ends first. `subset` is set when a `[` stands outside quotes before it.
int markupEnd(const QByteArray& text, int from, bool& subset) {
    char quote = 0;
    for (int i = from; i < text.size(); ++i) {
        const char c = text.at(i);
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            subset = true;
        } else if (c == '>') {
            return i;
        }
    }
    return -1;
}

// The bytes of a binary property list, read with every bound checked.
class BinaryImage {
public:
    explicit BinaryImage(const QByteArray& content)
        : data(reinterpret_cast<const unsigned char*>(content.constData())),
          size(static_cast<std::uint64_t>(content.size())) {}

    // The big-endian unsigned number of `width` (1 to 8) bytes at `at`; false when outside.
    bool number(std::uint64_t at, unsigned width, std::uint64_t& value) const {
        if (width == 0 || width > 8 || at > size || size - at < width) return false;
        value = 0;
        for (unsigned i = 0; i < width; ++i) value = (value << 8) | data[at + i];
        return true;
    }
    std::uint64_t length() const { return size; }

private:
    const unsigned char* data;
    std::uint64_t size;
};

class BinaryWalk {
public:
    explicit BinaryWalk(const QByteArray& content) : image(content) {}

    bool run(QString* why) {
        if (!readTrailer()) return refuse(why, QStringLiteral("damaged binary property list (trailer)"));
        std::vector<std::pair<std::uint64_t, int>> pending{{top, 1}};
        long long nodes = 1;
        long long expanded = 0;
        while (!pending.empty()) {
            const auto [ref, depth] = pending.back();
            pending.pop_back();
            if (depth > PlistGuard::MAX_DEPTH) return refuse(why, tooDeep());
            Object object;
            if (!read(ref, object))
                return refuse(why, QStringLiteral("damaged binary property list (object %1)").arg(ref));
            // Every reference is built anew: the object's bytes count each time it is reached.
            expanded += PlistGuard::NODE_BYTES + static_cast<long long>(object.valueBytes);
            if (expanded > PlistGuard::MAX_EXPANDED_BYTES) return refuse(why, tooLarge());
            for (std::uint64_t i = 0; i < object.refCount; ++i) {
                std::uint64_t child = 0;
                if (!image.number(object.refsAt + i * refSize, refSize, child) || child >= objects)
                    return refuse(why, QStringLiteral("damaged binary property list (reference)"));
                if (++nodes > PlistGuard::MAX_NODES) return refuse(why, tooMany());
                pending.emplace_back(child, depth + 1);
            }
        }
        return true;
    }

private:
    bool readTrailer() {
        const std::uint64_t size = image.length();
        if (size < 8 + TRAILER_SIZE) return false;
        const std::uint64_t trailer = size - TRAILER_SIZE;
        std::uint64_t offsetWidth = 0, refWidth = 0;
        if (!image.number(trailer + 6, 1, offsetWidth) || !image.number(trailer + 7, 1, refWidth) ||
            !image.number(trailer + 8, 8, objects) || !image.number(trailer + 16, 8, top) ||
            !image.number(trailer + 24, 8, offsetTable))
            return false;
        if (offsetWidth < 1 || offsetWidth > 8 || refWidth < 1 || refWidth > 8) return false;
        offsetSize = static_cast<unsigned>(offsetWidth);
        refSize = static_cast<unsigned>(refWidth);
        // Every object takes a byte at least, so no more objects than bytes.
        if (objects == 0 || objects > size || top >= objects || offsetTable < 8 || offsetTable > trailer) return false;
        return objects <= (trailer - offsetTable) / offsetSize;
    }

    // What the reader builds of one object: its references (a container's) and the bytes of its
    // value (a string's or data's).
    struct Object {
        std::uint64_t refsAt = 0;
        std::uint64_t refCount = 0;
        std::uint64_t valueBytes = 0;
    };

    // Reads object `ref`; false when it lies outside the objects' bytes or its length runs past them.
    bool read(std::uint64_t ref, Object& object) const {
        std::uint64_t offset = 0, marker = 0;
        if (!image.number(offsetTable + ref * offsetSize, offsetSize, offset)) return false;
        if (offset < 8 || offset >= offsetTable || !image.number(offset, 1, marker)) return false;
        const unsigned type = static_cast<unsigned>(marker >> 4);
        const bool container = type == 0xA || type == 0xB || type == 0xC || type == 0xD;
        // Data, ASCII, UTF-16 and UTF-8 strings carry a length; everything else is a fixed size.
        const bool sized = type == 0x4 || type == 0x5 || type == 0x6 || type == 0x7;
        if (!container && !sized) return true;
        std::uint64_t count = marker & 0x0F;
        std::uint64_t at = offset + 1;
        if (count == 0x0F) {
            std::uint64_t intMarker = 0;
            if (!image.number(offset + 1, 1, intMarker) || (intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) {
                return false;
            }
            const unsigned width = 1u << (intMarker & 0x0F);
            if (!image.number(offset + 2, width, count)) return false;
            at = offset + 2 + width;
        }
        // The contents lie before the offset table (a count this large cannot: no overflow).
        if (count > offsetTable || at > offsetTable) return false;
        if (sized) {
            // A UTF-16 string takes two bytes a unit in the file and up to three as UTF-8.
            const std::uint64_t stored = type == 0x6 ? count * 2 : count;
            object.valueBytes = type == 0x6 ? count * 3 : count;
            return stored <= offsetTable - at;
        }
        object.refsAt = at;
        object.refCount = type == 0xD ? count * 2 : count;
        return object.refCount <= (offsetTable - at) / refSize;
    }

    BinaryImage image;
    unsigned offsetSize = 1;
    unsigned refSize = 1;
    std::uint64_t objects = 0;
    std::uint64_t top = 0;
    std::uint64_t offsetTable = 0;
};

} // namespace

bool PlistGuard::check(const QByteArray& content, long long maxBytes, QString* why) {
    if (content.size() > maxBytes) {
        return refuse(why, QStringLiteral("property list larger than %1 bytes").arg(maxBytes));
    }
    return content.startsWith(BINARY_MAGIC) ? checkBinary(content, why) : checkXml(content, why);
}

bool PlistGuard::checkXml(const QByteArray& text, QString* why) {
    int depth = 0;
    long long elements = 0;
    for (int i = text.indexOf('<'); i >= 0 && i < text.size(); i = text.indexOf('<', i)) {
        const char* rest = text.constData() + i;
        const int left = text.size() - i;
        int next = -1;
        if (left >= 4 && qstrncmp(rest, "<!--", 4) == 0) {
            next = skipPast(text, i + 4, "-->");
        } else if (left >= 9 && qstrncmp(rest, "<![CDATA[", 9) == 0) {
            next = skipPast(text, i + 9, "]]>");
        } else if (left >= 2 && rest[1] == '?') {
            next = skipPast(text, i + 2, "?>");
        } else {
            bool subset = false;
            const int end = markupEnd(text, i + 1, subset);
            if (left >= 2 && rest[1] == '!') {
                if (subset) return refuse(why, QStringLiteral("property list declares a document type subset"));
            } else if (left >= 2 && rest[1] == '/') {
                if (depth > 0) --depth;
            } else {
                // An element costs the reader a node whatever its text (empty ones too).
                if (++elements > MAX_NODES) return refuse(why, tooMany());
                if ((end < 0 || text.at(end - 1) != '/') && ++depth > MAX_DEPTH) return refuse(why, tooDeep());
            }
            next = end < 0 ? -1 : end + 1;
        }
        // Unclosed markup: the XML reader refuses the text anyway.
        if (next < 0) break;
        i = next;
    }
    return true;
}

bool PlistGuard::checkBinary(const QByteArray& content, QString* why) {
    return BinaryWalk(content).run(why);
}
