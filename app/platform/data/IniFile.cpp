/*
 * Holds an INI file as a plain list of lines, so comments, blank lines and order survive any edit.
 * Every lookup scans the lines again: findSection finds the header, sectionEnd its bound, and
 * findKey a key inside that bound. All matches are case-insensitive and the first one wins.
 * Reading picks the text encoding from the bytes, while saving always writes UTF-8 with a mark and
 * CRLF endings, through WriteFileReplacing.
 */
#include "platform/data/IniFile.h"

#include "platform/data/FileReplacing.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// Code page 1252 differs from Latin-1 only in 0x80-0x9F; the five unassigned
// bytes keep their C1 code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// One character per byte: bytes 0x80 to 0x9F come from the table, and every other byte keeps its
// own code point.
QString decodeCp1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (unsigned char b : bytes)
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    return text;
}

bool isBom(const QByteArray& bytes, const char* bom, int length) {
    return bytes.size() >= length && memcmp(bytes.constData(), bom, size_t(length)) == 0;
}

QString decodeWith(QStringConverter::Encoding encoding, const QByteArray& bytes) {
    // Stateless: the whole buffer is decoded as one piece.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

// Lines are looked at as views: a window's layout is read key by key, each key a walk
// over its section, and a copy of every line walked over held the opening window.
bool isSectionHeader(QStringView trimmed) {
    return trimmed.startsWith(u'[') && trimmed.endsWith(u']');
}

QStringView sectionName(QStringView trimmed) {
    // Drops the brackets and the spaces inside them, so "[ Main ]" gives "Main".
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

// Blank lines count as comments here, so keyOf skips them.
bool isComment(QStringView trimmed) {
    return trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

// The key of a "key=value" line: before the first "=", trimmed; empty for any other line.
QStringView keyOf(QStringView line) {
    const QStringView trimmed = line.trimmed();
    if (isComment(trimmed) || isSectionHeader(trimmed))
        return {};
    const qsizetype eq = trimmed.indexOf(u'=');
    // A line with no "=" or one starting with "=" has no key. " Width = 80 " gives "Width".
    return eq <= 0 ? QStringView() : trimmed.left(eq).trimmed();
}

// "key=value": the key before the first "=", both ends trimmed.
bool splitKeyValue(const QString& line, QString& key, QString& value) {
    const QStringView name = keyOf(line);
    if (name.isEmpty())
        return false;
    const QStringView trimmed = QStringView(line).trimmed();
    key = name.toString();
    // Only the first "=" splits, so "a=b=c" has key "a" and value "b=c".
    value = trimmed.mid(trimmed.indexOf(u'=') + 1).trimmed().toString();
    return true;
}

} // namespace

QString IniFile::decode(const QByteArray& bytes) {
    // Each byte-order mark is tested before the UTF-8 trial and stripped, so it never becomes part
    // of the first line.
    if (isBom(bytes, "\xEF\xBB\xBF", 3))
        return decodeWith(QStringConverter::Utf8, bytes.mid(3));
    if (isBom(bytes, "\xFF\xFE", 2))
        return decodeWith(QStringConverter::Utf16LE, bytes.mid(2));
    if (isBom(bytes, "\xFE\xFF", 2))
        return decodeWith(QStringConverter::Utf16BE, bytes.mid(2));
    // Text without a mark is tried as UTF-8. A single invalid sequence sends the whole file to
    // code page 1252, while plain ASCII stays on the UTF-8 path.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decodeCp1252(bytes);
}

bool IniFile::loadFromFile(const QString& path) {
    // Cleared first, so a file that cannot be opened leaves no lines rather than the previous
    // content.
    lines_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    loadFromBytes(file.readAll());
    return true;
}

void IniFile::loadFromBytes(const QByteArray& bytes) {
    QString text = decode(bytes);
    // CRLF is replaced before a lone CR; in the other order each CRLF would become two breaks,
    // adding blank lines.
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    lines_ = text.split(u'\n');
    // A trailing newline leaves one empty last element. Dropping it keeps a load and save round
    // trip from adding a blank line each time.
    if (!lines_.isEmpty() && lines_.last().isEmpty())
        lines_.removeLast();
}

void IniFile::setLines(const QStringList& lines) {
    lines_ = lines;
}

QByteArray IniFile::toBytes() const {
    // Every line, the last included, ends in CRLF, whatever encoding and line endings the file had
    // when loaded.
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines_) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

// A file that already holds these bytes is left alone: windows store their layouts as they
// close, mostly unchanged, and each replacement flushes the disk, which on a busy one holds
// the closing window for a tenth of a second.
bool IniFile::saveToFile(const QString& path, QString& error) const {
    const QByteArray bytes = toBytes();
    // The sizes are compared first, so a file of a different length is not read through.
    if (QFile stored(path); stored.open(QIODevice::ReadOnly) && stored.size() == bytes.size() && stored.readAll() == bytes)
        return true;
    return WriteFileReplacing(path, bytes, error);
}

int IniFile::findSection(const QString& section) const {
    // Only the first header with that name is found; the keys of a later section with the same
    // name are never reached.
    for (int i = 0; i < lines_.size(); ++i) {
        const QStringView trimmed = QStringView(lines_[i]).trimmed();
        if (isSectionHeader(trimmed) && sectionName(trimmed).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int IniFile::sectionEnd(int headerLine) const {
    // Returns the index of the next header, or the line count. The bound includes trailing blank
    // lines and comments.
    int i = headerLine + 1;
    while (i < lines_.size() && !isSectionHeader(QStringView(lines_[i]).trimmed()))
        ++i;
    return i;
}

int IniFile::findKey(int headerLine, const QString& key) const {
    const int end = sectionEnd(headerLine);
    for (int i = headerLine + 1; i < end; ++i)
        if (const QStringView name = keyOf(lines_[i]); !name.isEmpty() && name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const int header = findSection(section);
    if (header < 0)
        return defaultValue;
    const int line = findKey(header, key);
    if (line < 0)
        return defaultValue;
    QString name, value;
    // The result is not checked, as findKey has already found a key on this line.
    splitKeyValue(lines_[line], name, value);
    return value;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
    bool ok = false;
    // Base 0 reads "0x10" as 16 and "010" as 8. A missing key reads as "", which fails and gives
    // the default.
    const int value = readString(section, key).toInt(&ok, 0);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const {
    // Any non-zero integer is true. Text such as "true" is not an integer and gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    int header = findSection(section);
    if (header < 0) {
        // A new section is appended at the very end of the file.
        lines_.append(u'[' + section + u']');
        header = int(lines_.size()) - 1;
    }
    const int line = findKey(header, key);
    if (line >= 0) {
        QString name, old;
        // The key keeps its spelling as stored; the line is rewritten as name=value, losing any
        // spaces around the "=".
        splitKeyValue(lines_[line], name, old);
        lines_[line] = name + u'=' + value;
        return;
    }
    // After the section's last non-blank line, so a blank separator stays below.
    int at = sectionEnd(header);
    // Example: header at 0, then "a=1", then a blank line, then the next header at 3. The end is
    // 3, the blank line moves it back to 2, and the new key goes in at 2. The search stops at
    // header+1, so an empty section gets the key right under its header.
    while (at > header + 1 && lines_[at - 1].trimmed().isEmpty())
        --at;
    lines_.insert(at, key + u'=' + value);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? u"1"_qs : u"0"_qs);
}

bool IniFile::sectionExists(const QString& section) const {
    return findSection(section) >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
    const int header = findSection(section);
    return header >= 0 && findKey(header, key) >= 0;
}

QStringList IniFile::sections() const {
    QStringList names;
    // A name that heads several sections is listed once for each of them.
    for (const QString& line : lines_) {
        const QString trimmed = line.trimmed();
        if (isSectionHeader(trimmed))
            names.append(sectionName(trimmed).toString());
    }
    return names;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList names;
    const int header = findSection(section);
    if (header < 0)
        return names;
    const int end = sectionEnd(header);
    QString name, value;
    for (int i = header + 1; i < end; ++i)
        if (splitKeyValue(lines_[i], name, value))
            names.append(name);
    return names;
}

void IniFile::deleteKey(const QString& section, const QString& key) {
    const int header = findSection(section);
    if (header < 0)
        return;
    const int line = findKey(header, key);
    // Only the first line with that key is removed.
    if (line >= 0)
        lines_.removeAt(line);
}

void IniFile::eraseSection(const QString& section) {
    const int header = findSection(section);
    if (header < 0)
        return;
    const int end = sectionEnd(header);
    // Removes the header through the line before the next header, trailing blank lines and
    // comments included.
    lines_.erase(lines_.begin() + header, lines_.begin() + end);
}
