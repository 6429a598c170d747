#pragma once
// The bounds a property list from a backup must keep before a reader that recurses sees it.
//
// The XML reader and libplist's binary reader descend one stack frame per level of nesting, and
// libplist copies an object each time another container refers to it again: a file nested tens
// of thousands deep overflows the stack, a few kilobytes of shared references grow into
// gigabytes. These checks walk the text (XML) or the object graph ("bplist00") without
// recursion and refuse a property list that is
//   - larger than the caller's byte limit,
//   - nested deeper than MAX_DEPTH elements (XML) or containers (binary),
//   - of more than MAX_NODES elements (XML) or objects once every reference is followed (binary),
//   - (binary) expanding to more than MAX_EXPANDED_BYTES once every reference is followed: each
//     object reached costs NODE_BYTES and the bytes of its string or data, as often as it is
//     reached (a 1 KB data object referred to 500,000 times is half a gigabyte to the reader),
//   - (binary) damaged in a way the walk cannot follow (a reference, offset or length outside
//     the file),
//   - (XML) declaring anything in its document type (an internal subset): a property list has
//     none, and entities would expand past the depth the text shows.
//
//     QString why;
//     if (!PlistGuard::check(bytes, MAX_BYTES, &why)) ... // refused, `why` says why
class QByteArray;
class QString;

class PlistGuard {
public:
    static constexpr int MAX_DEPTH = 256;
    static constexpr long long MAX_NODES = 500000;
    static constexpr long long MAX_EXPANDED_BYTES = 64LL * 1024 * 1024;
    // What the reader's node for one object costs besides its value (libplist's node and data).
    static constexpr long long NODE_BYTES = 64;

    // Either form, told apart by the "bplist00" magic; false with the reason in `why` (when
    // given) when the list is refused.
    static bool check(const QByteArray& content, long long maxBytes, QString* why = nullptr);
    static bool checkXml(const QByteArray& content, QString* why = nullptr);
    static bool checkBinary(const QByteArray& content, QString* why = nullptr);

    PlistGuard() = delete;
};
