#pragma once
// Reads RTF into paragraphs and runs (platform/RichText.h); QtCore only.
// Input that does not start with "{\rtf" is taken as plain text (UTF-8 when
// valid, else code page 1252), one paragraph per line. Truncated, unbalanced
// or hostile input never fails: what was read up to the fault is kept, and
// the fault is described in *problem, in the user's language. Group depth,
// numbers and control-word lengths are bounded, and every byte is looked at a
// fixed number of times.
#include "platform/richtext/RichText.h"

#include <QByteArray>
#include <QString>

namespace rtf {

class RtfReader {
public:
    static bool looksLikeRtf(const QByteArray& bytes);

    // A file's bytes: characters above 0x7F outside \'hh are in the document's code page.
    static Document read(const QByteArray& bytes, QString* problem = nullptr);

    // A database text column: characters above 0x7F stand for themselves.
    static Document read(const QString& text, QString* problem = nullptr);

    // read(...).plainText(), made as the text is read: no document is kept.
    static QString plainText(const QByteArray& bytes);
    static QString plainText(const QString& text);

    static constexpr int kMaxGroupDepth = 200;
};

}  // namespace rtf
