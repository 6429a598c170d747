#pragma once
// Reads the XML that WeChat keeps in voice, contact-card, app and call messages. The text is
// recovered data: it is read with a streaming reader (no tree, no recursion, so deep nesting
// costs no stack) and a document that declares a DOCTYPE is refused before any entity of it
// could be expanded. A refused or malformed document reads as a failure, exactly as one that
// is not XML at all.

#include <QString>

namespace RecoveredXml {

// The "voicelength" attribute of the first "voicemsg" child of the document element (empty
// when either is missing). False when the text is not a well-formed document.
bool voiceLength(const QString& xml, QString* length);

struct Card {
    QString nickname;
    QString username;
    QString smallheadimgurl;
};
// The three attributes of the document element (each empty when missing).
bool card(const QString& xml, Card* card);

struct AppMessage {
    QString title;
    QString des;
    QString type;
    QString url;
};
// The texts of the elements "title", "des", "type" and "url" among the children of the
// document element's child elements; a later one of a name replaces an earlier one.
bool appMessage(const QString& xml, AppMessage* message);

// The text of the first "duration" child of the first "voiplocalinfo" child of the document
// element (empty when either is missing), the document given as bytes.
bool callDuration(const QByteArray& xml, QString* duration);

} // namespace RecoveredXml
