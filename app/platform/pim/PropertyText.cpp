/*
 * Handles text escaping for iCalendar lines. PropertyText undoes a text value's backslash escapes,
 * and AppendFoldedLine folds a line at 75 octets. WithTextBackslashesKept doubles the backslashes
 * in SUMMARY, LOCATION and DESCRIPTION values that escape nothing, so they survive unescaping.
 */
#include "platform/pim/PropertyText.h"

#include <QList>

#include <algorithm>

namespace {

bool Escapes(QChar next) {
    // The characters a backslash may escape in a text value; any other backslash is literal.
    return next == u'n' || next == u'N' || next == u'\\' || next == u';' || next == u',';
}

// Where the value of a property line starts: after the first colon outside quotes.
qsizetype ValueStart(const QByteArray& line) {
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) return i + 1;
    }
    return -1;
}

bool IsTextProperty(const QByteArray& line) {
    for (const char* name : {"SUMMARY", "LOCATION", "DESCRIPTION"}) {
        const qsizetype length = qstrlen(name);
        if (line.size() > length && qstrnicmp(line.constData(), name, length) == 0 &&
            (line[length] == ':' || line[length] == ';'))
            return true;
    }
    return false;
}

QByteArray BackslashesKept(const QByteArray& line) {
    const qsizetype start = ValueStart(line);
    if (start < 0) return line;
    QByteArray kept = line.left(start);
    for (qsizetype i = start; i < line.size(); ++i) {
        kept += line[i];
        if (line[i] != '\\') continue;
        // A backslash before one of these stays as an escape pair, and any other, including a
        // trailing one, is doubled: 'C:\dir' becomes 'C:\\dir'.
        if (i + 1 < line.size() && Escapes(QChar(line[i + 1]))) kept += line[++i];
        else kept += '\\';
    }
    return kept;
}

}  // namespace

void AppendFoldedLine(QByteArray& out, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    qsizetype from = 0;
    bool first = true;
    while (from < bytes.size()) {
        // The first line carries 75 octets and each continuation 74 after its space, so every
        // physical line is 75 octets: a 160-byte ASCII line splits as 75, 74 and 11.
        qsizetype take = std::min<qsizetype>(first ? 75 : 74, bytes.size() - from);
        while (from + take < bytes.size() && take > 1 && (uchar(bytes[from + take]) & 0xC0) == 0x80) --take;
        if (!first) out += ' ';
        out += bytes.mid(from, take);
        out += "\r\n";
        from += take;
        first = false;
    }
}

QString PropertyText(QStringView escaped) {
    QString text;
    text.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped[i];
        // A backslash at the end, or before a character it does not escape, is kept as it is.
        if (c != u'\\' || i + 1 == escaped.size() || !Escapes(escaped[i + 1])) {
            text += c;
            continue;
        }
        const QChar next = escaped[++i];
        if (next == u'n' || next == u'N') text += QStringLiteral("\r\n");
        else text += next;
    }
    return text;
}

QByteArray WithTextBackslashesKept(const QByteArray& calendar) {
    if (!calendar.contains('\\')) return calendar;
    // Lines are unfolded first: a fold may fall between a backslash and what it escapes.
    QList<QByteArray> lines;
    for (const QByteArray& physical : calendar.split('\n')) {
        QByteArray line = physical.endsWith('\r') ? physical.chopped(1) : physical;
        if (!lines.isEmpty() && (line.startsWith(' ') || line.startsWith('\t'))) lines.back() += line.mid(1);
        else lines << line;
    }
    QByteArray kept;
    kept.reserve(calendar.size() + 16);
    while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (const QByteArray& line : std::as_const(lines)) {
        kept += IsTextProperty(line) ? BackslashesKept(line) : line;
        kept += "\r\n";
    }
    return kept;
}
