#pragma once
// Moves rich text between the reader/writer model and a QTextDocument, the
// model of the program's rich-text editors. Protected text carries the char
// property kProtectedProperty, which the editors check before changing text.
// Pictures are left out when a QTextDocument is captured; a table keeps its
// cells as tab-separated text, one paragraph per row.
#include "platform/richtext/RichText.h"

#include <QByteArray>
#include <QTextFormat>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;

namespace rtf {

class RtfDocumentAdaptor {
public:
    static constexpr int kProtectedProperty = QTextFormat::UserProperty + 0x5254;

    // Replaces the content of target; leaves it unmodified, with nothing to undo.
    static void load(const Document& document, QTextDocument& target);
    static Document capture(const QTextDocument& source);

    // RTF bytes (or plain text) into target; problem as RtfReader gives it.
    static void loadRtf(const QByteArray& bytes, QTextDocument& target, QString* problem = nullptr);
    static QByteArray saveRtf(const QTextDocument& source);
    static QString plainText(const QTextDocument& source);

    static bool isProtected(const QTextCharFormat& format);
    // Whether an edit at cursor would change protected text: a selection that
    // holds any protected character, or a caret with protected text on both sides.
    static bool touchesProtectedText(const QTextCursor& cursor);
};

}  // namespace rtf
