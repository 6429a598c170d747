#pragma once
// Labels whose text can be longer than their room (a name, an address, a category with its
// count): the text is cut with "…" at the label's width and the whole text is its tooltip. The
// whole text is kept with the label, so that a label laid out anew is cut again at its new width.

#include <QString>
#include <QStringList>

class QLabel;

namespace LabelText {

// Shows `text` in the label, each of its lines elided to its width; the tooltip holds the whole text when it is cut
// and is empty otherwise.
void setElided(QLabel* label, const QString& text);

// Shows `text` whole: in the label's own pixel size when it fits the label's width, else in the
// largest smaller one, down to `smallestPixelSize`, that fits; a text too long even for that is
// elided as setElided does. A tooltip the caller wrote stays.
void setShrunk(QLabel* label, const QString& text, int smallestPixelSize);

// Shows `text`, words separated by blanks, in as many lines as the label's height holds, each
// broken at a blank to fit its width; a text that needs more lines has its last line shown
// cut with "…", and the tooltip then holds every line of `tooltipLines` (plain text, not
// wrapped); empty otherwise.
void setWrapped(QLabel* label, const QString& text, const QStringList& tooltipLines);

// Fits the label's whole text again to its current width (after a new geometry), as it was set:
// elided, or shrunk.
void refit(QLabel* label);

// Lines of plain text as a tooltip: escaped (names read from a backup are no markup), each on a
// line of its own and not wrapped; empty for none.
QString plainTooltip(const QStringList& lines);

// The whole text given to setElided (the label's own text for a label never elided).
QString wholeText(const QLabel* label);

} // namespace LabelText
