#include "pages/RecoveredXml.h"

#include <QXmlStreamReader>

namespace {

// A reader with the settings every recovered document gets: qualified names as written (as
// a DOM parse without namespace processing sees them) and a small expansion limit.
void prepare(QXmlStreamReader& reader) {
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(4096);
}

// Reads the next token; false at the end of the document, on an error, or on a DOCTYPE.
bool next(QXmlStreamReader& reader) {
    if (reader.atEnd()) return false;
    reader.readNext();
    if (reader.tokenType() == QXmlStreamReader::DTD) {
        reader.raiseError(QStringLiteral("DOCTYPE refused"));
        return false;
    }
    return !reader.hasError() && reader.tokenType() != QXmlStreamReader::EndDocument;
}

// Reads to the end; true when the whole document was well-formed and had a root element.
bool finish(QXmlStreamReader& reader, bool sawRoot) {
    while (next(reader)) {
    }
    return sawRoot && !reader.hasError();
}

} // namespace

namespace RecoveredXml {

bool voiceLength(const QString& xml, QString* length) {
    QXmlStreamReader reader(xml);
    prepare(reader);
    bool sawRoot = false;
    bool found = false;
    int depth = 0;
    length->clear();
    while (next(reader)) {
        if (reader.isStartElement()) {
            ++depth;
            sawRoot = true;
            if (depth == 2 && !found && reader.qualifiedName() == QLatin1String("voicemsg")) {
                found = true;
                *length = reader.attributes().value(QLatin1String("voicelength")).toString();
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    return finish(reader, sawRoot);
}

bool card(const QString& xml, Card* card) {
    QXmlStreamReader reader(xml);
    prepare(reader);
    bool sawRoot = false;
    *card = Card();
    while (next(reader)) {
        if (reader.isStartElement() && !sawRoot) {
            sawRoot = true;
            const QXmlStreamAttributes attributes = reader.attributes();
            card->nickname = attributes.value(QLatin1String("nickname")).toString();
            card->username = attributes.value(QLatin1String("username")).toString();
            card->smallheadimgurl = attributes.value(QLatin1String("smallheadimgurl")).toString();
        }
    }
    return finish(reader, sawRoot);
}

bool appMessage(const QString& xml, AppMessage* message) {
    QXmlStreamReader reader(xml);
    prepare(reader);
    bool sawRoot = false;
    int depth = 0;
    *message = AppMessage();
    while (next(reader)) {
        if (reader.isStartElement()) {
            ++depth;
            sawRoot = true;
            if (depth != 3) continue;
            const QStringRef name = reader.qualifiedName();
            QString* field = nullptr;
            if (name == QLatin1String("title")) field = &message->title;
            else if (name == QLatin1String("des")) field = &message->des;
            else if (name == QLatin1String("type")) field = &message->type;
            else if (name == QLatin1String("url")) field = &message->url;
            if (!field) continue;
            *field = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            --depth;  // readElementText consumed the end of the element
            if (reader.hasError()) break;
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    return finish(reader, sawRoot);
}

bool callDuration(const QByteArray& xml, QString* duration) {
    QXmlStreamReader reader(xml);
    prepare(reader);
    bool sawRoot = false;
    int depth = 0;
    bool inFirstInfo = false;
    bool seenInfo = false;
    bool seenDuration = false;
    duration->clear();
    while (next(reader)) {
        if (reader.isStartElement()) {
            ++depth;
            sawRoot = true;
            const QStringRef name = reader.qualifiedName();
            if (depth == 2 && !seenInfo && name == QLatin1String("voiplocalinfo")) {
                seenInfo = true;
                inFirstInfo = true;
            } else if (depth == 3 && inFirstInfo && !seenDuration && name == QLatin1String("duration")) {
                seenDuration = true;
                *duration = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                if (reader.hasError()) break;
            }
        } else if (reader.isEndElement()) {
            if (depth == 2) inFirstInfo = false;
            --depth;
        }
    }
    return finish(reader, sawRoot);
}

} // namespace RecoveredXml
