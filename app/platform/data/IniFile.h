#pragma once
// In-memory INI file (the settings of cfg.ini, the layout files).
// Section and key names match without regard to case; the file's lines keep their
// order, and comments, blank lines and unknown keys survive a load/save round trip.
// Reading: a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE; without one the
// text is UTF-8 when it is valid UTF-8, else code page 1252 (files written on
// Windows). Writing: always UTF-8 with a byte-order mark.
#include <QByteArray>
#include <QString>
#include <QStringList>

class IniFile {
public:
    IniFile() = default;

    bool loadFromFile(const QString& path);     // false, and empty, when the file cannot be read
    void loadFromBytes(const QByteArray& bytes);
    void setLines(const QStringList& lines);    // replaces everything
    QStringList lines() const { return lines_; }

    // Replaces the file whole (FileReplacing.h), unless it holds these bytes already; false,
    // the file as it was and the reason in `error` when it cannot be written.
    bool saveToFile(const QString& path, QString& error) const;
    QByteArray toBytes() const;                 // UTF-8 with BOM, lines ended by CR LF

    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue = {}) const;
    int readInteger(const QString& section, const QString& key, int defaultValue = 0) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue = false) const;
    // Replaces the key's value in place, or appends the key to its section (created
    // at the end of the file when missing).
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sections() const;                       // in file order, as written
    QStringList keys(const QString& section) const;     // in file order, as written
    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

    // The text of an INI file's bytes by the rules above.
    static QString decode(const QByteArray& bytes);

private:
    int findSection(const QString& section) const;               // line of "[section]" or -1
    int sectionEnd(int headerLine) const;                        // first line after the section
    int findKey(int headerLine, const QString& key) const;       // line of "key=" or -1
    QStringList lines_;
};
