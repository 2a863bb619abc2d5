/*
 * Checks that IniFile reads a settings file in any of five encodings and always saves it back as
 * UTF-8 with a mark, keeping comments, blank lines and CRLF endings. Each round writes raw bytes
 * to one path, loads them, reads and changes a value, saves, and compares the bytes on disk. The
 * other tests use setLines to check case-blind lookup, edits made in place, number and flag
 * fallbacks, and a failed load.
 */
#include "platform/data/IniFile.h"

#include <QTemporaryDir>

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The same settings file as three encodings produce it: ANSI files written on Windows
// (code page 1252, no mark), UTF-8 with a mark, and UTF-16LE with a mark.
const char kText[] =
    "; Plandora\r\n"
    "[Server]\r\n"
    "Type=SQLITE\r\n"
    "Idiom=Español\r\n"
    "Extra=kept €\r\n"
    "\r\n"
    "[Directory]\r\n"
    "Path=\r\n";

QByteArray utf8() { return QByteArray(kText); }

QByteArray cp1252() {
    QByteArray bytes = utf8();
    bytes.replace("\xC3\xB1", "\xF1");        // ñ
    bytes.replace("\xE2\x82\xAC", "\x80");    // €
    return bytes;
}

// Each QChar goes out as two bytes after the mark, low byte first: U+20AC becomes AC 20. This
// works because kText has no character that needs two UTF-16 units.
QByteArray utf16le() {
    const QString text = QString::fromUtf8(kText);
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QByteArray utf16be() {
    const QString text = QString::fromUtf8(kText);
    QByteArray bytes("\xFE\xFF", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}

struct EncodingCase {
    const char* name;
    QByteArray (*bytes)();
};
const EncodingCase kEncodings[] = {
    {"cp1252 without BOM", cp1252},
    {"UTF-8 with BOM", [] { return QByteArray("\xEF\xBB\xBF") + utf8(); }},
    {"UTF-8 without BOM", utf8},
    {"UTF-16LE with BOM", utf16le},
    {"UTF-16BE with BOM", utf16be},
};

} // namespace

TEST(IniFile, EveryEncodingRoundTripsToUtf8WithBom) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cfg.ini");
    // Every encoding must end as the same bytes: the mark, the original text unchanged, and only
    // the Path line filled in.
    const QByteArray expected =
        QByteArray("\xEF\xBB\xBF") +
        QByteArray(kText).replace("Path=\r\n", "Path=/datos/plandora\r\n");
    for (const auto& c : kEncodings) {
        QFile file(path);
        // Truncate matters because the same path is reused, so a shorter input must not keep the
        // tail of the previous one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes());
        file.close();

        IniFile ini;
        ASSERT_TRUE(ini.loadFromFile(path)) << c.name;
        EXPECT_EQ(ini.readString("server", "IDIOM"), QString::fromUtf8("Español")) << c.name;
        EXPECT_EQ(ini.readString("SERVER", "extra"), QString::fromUtf8("kept €")) << c.name;
        // A key that is present but empty gives an empty string, not the fallback.
        EXPECT_EQ(ini.readString("Directory", "Path", "unset"), QString()) << c.name;
        ini.writeString("DIRECTORY", "path", "/datos/plandora");
        QString error;
        ASSERT_TRUE(ini.saveToFile(path, error)) << c.name << ' ' << error.toStdString();

        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), expected) << c.name;
        file.close();
    }
}

TEST(IniFile, KeysAreFoundInAnyCaseAndWrittenInPlace) {
    IniFile ini;
    ini.setLines({"[Server]", "Type=MSACCESS", "", "[Other]", "Key = value "});
    EXPECT_TRUE(ini.valueExists("SERVER", "type"));
    EXPECT_EQ(ini.readString("other", "KEY"), "value");
    EXPECT_EQ(ini.readString("Missing", "Key", "fallback"), "fallback");
    // The line keeps its "Type" spelling even though the call spells the key "TYPE".
    ini.writeString("server", "TYPE", "SQLITE");       // replaced where it stands, spelling kept
    // The new key goes after the section's last key, so the blank line still separates the
    // sections.
    ini.writeString("Server", "Look", "Oscuro");       // appended to its section, above the blank line
    ini.writeString("New", "Key", "1");                // a new section at the end
    EXPECT_EQ(ini.lines(), QStringList({"[Server]", "Type=SQLITE", "Look=Oscuro", "", "[Other]",
                                        "Key = value ", "[New]", "Key=1"}));
    EXPECT_EQ(ini.keys("SERVER"), QStringList({"Type", "Look"}));
    EXPECT_EQ(ini.sections(), QStringList({"Server", "Other", "New"}));
    ini.deleteKey("server", "look");
    // Erasing a section removes its header and its key lines; the blank line above it stays with
    // [Server].
    ini.eraseSection("other");
    EXPECT_EQ(ini.lines(), QStringList({"[Server]", "Type=SQLITE", "", "[New]", "Key=1"}));
}

TEST(IniFile, NumbersAndFlagsFallBackOnBadText) {
    IniFile ini;
    ini.setLines({"[A]", "N=42", "Bad=4x", "Hex=0x10", "On=1", "Off=0"});
    EXPECT_EQ(ini.readInteger("a", "n"), 42);
    EXPECT_EQ(ini.readInteger("a", "bad", -1), -1);
    // The "0x" prefix is read as hex, while "4x" is rejected and gives the fallback.
    EXPECT_EQ(ini.readInteger("a", "hex"), 16);
    EXPECT_TRUE(ini.readBool("a", "on"));
    EXPECT_FALSE(ini.readBool("a", "off", true));
    EXPECT_TRUE(ini.readBool("a", "missing", true));
}

TEST(IniFile, MissingFileLoadsNothing) {
    IniFile ini;
    ini.setLines({"[Old]"});
    // A failed load also empties what was loaded before.
    EXPECT_FALSE(ini.loadFromFile("/nonexistent/cfg.ini"));
    EXPECT_TRUE(ini.lines().isEmpty());
}
