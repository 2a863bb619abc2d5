// Truncated, unbalanced and hostile input: never a crash or a hang, and the
// text read before the fault is kept.
#include "RichTextProbe.h"
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"

#include <QTextDocument>
#include <gtest/gtest.h>

using namespace rtf;

namespace {

struct HostileCase {
    const char* name;
    QByteArray rtf;
    const char* plain;
    bool complete;
};

QByteArray repeated(const char* piece, int times) { return QByteArray(piece).repeated(times); }

const HostileCase kCases[] = {
    {"ends inside a group", "{\\rtf1 abc {\\b bold", "abc bold", false},
    {"ends inside a control word", "{\\rtf1 abc\\par", "abc", false},
    {"ends inside a hex escape", "{\\rtf1 abc\\'4", "abc", false},
    {"ends inside \\bin data", "{\\rtf1 abc{\\pict\\bin99999 xx", "abc", false},
    {"ends inside a double-byte character", "{\\rtf1{\\fonttbl{\\f0\\fcharset128 M;}}a\\'93}", "a\xEF\xBF\xBD", true},
    // what follows the document's last group is not read, and that is said
    {"closes more groups than it opens", "{\\rtf1 kept}} not text {", "kept", false},
    {"ends in blanks and NULs", QByteArray("{\\rtf1 kept}\r\n\0\0", 16), "kept", true},
    // Groups deeper than the reader keeps are read flat: their text stays.
    {"nests 199 groups", "{\\rtf1 Before " + repeated("{", 199) + "Deep" + repeated("}", 199) + " After}",
     "Before Deep After", true},
    {"nests 200 groups", "{\\rtf1 Before " + repeated("{", 200) + "Deep" + repeated("}", 200) + " After}",
     "Before Deep After", false},
    {"nests 1000 groups", "{\\rtf1 Before " + repeated("{", 1000) + "Deep" + repeated("}", 1000) + " After}",
     "Before Deep After", false},
    {"nests 100,000 groups", "{\\rtf1 before" + repeated("{", 100000) + "kept" + repeated("}", 100000) + " after}",
     "beforekept after", false},
    {"opens a destination in a flattened group",
     "{\\rtf1 a" + repeated("{", 300) + "b{\\*\\secret c{d}e}{\\fonttbl{\\f9 X;}}f" + repeated("}", 300) + "g}",
     "abfg", false},
    {"has numbers beyond any range", "{\\rtf1\\fs99999999999999999999 a\\u99999999999 b\\cf-5 c\\uc-3 d\\f2147483647 e}",
     "a\xEF\xBF\xBD" "cde", true},   // the character after \u is skipped
    {"has an endless control word", "{\\rtf1 x\\" + repeated("a", 100000) + " y}", "xy", true},
    {"has a malformed hex escape", "{\\rtf1 a\\'zz b}", "azz b", true},
    {"sends \\bin past the end", "{\\rtf1 a\\bin2147483647 ", "a", false},
    {"holds control characters", "{\\rtf1 a\x01" "b\\'08c\\u7?d\\'09" "e\\u0 f}", "abcd\te", true},
    {"is plain text with control characters", QByteArray("a\x01" "b\x00" "c\td", 7), "abc\td", true},
};

TEST(RtfHostileInput, FlattenedGroupsKeepTheDeepestKeptAttributesAndSaySo) {
    const QByteArray rtf = "{\\rtf1 " + repeated("{", 198) + "\\b " + repeated("{", 800) + "\\i\\b0 Deep" +
                           repeated("}", 998) + " plain}";
    QString problem;
    const Document document = RtfReader::read(rtf, &problem);
    EXPECT_EQ(document.plainText(), "Deep plain");
    EXPECT_TRUE(probeHolds(document, {"Deep", "b"}));
    EXPECT_TRUE(probeHolds(document, {"plain", ""}));
    EXPECT_TRUE(problem.contains("sin anidar")) << problem.toStdString();
}

TEST(RtfHostileInput, KeepsTheTextReadSoFar) {
    for (const HostileCase& c : kCases) {
        QString problem;
        const Document document = RtfReader::read(c.rtf, &problem);
        EXPECT_EQ(document.plainText().toStdString(), c.plain) << c.name;
        EXPECT_EQ(problem.isEmpty(), c.complete) << c.name;
        EXPECT_EQ(RtfReader::plainText(c.rtf).toStdString(), c.plain) << c.name << ", plain text alone";
        QTextDocument text;
        RtfDocumentAdaptor::load(document, text);
        EXPECT_EQ(RtfDocumentAdaptor::plainText(text).toStdString(), c.plain) << c.name;
    }
}

}  // namespace

namespace {

// Plain text is made as the text is read: a run longer than the pieces it goes out in,
// and a table row whose last cell's tab is taken back, read as the whole document does.
TEST(RtfHostileInput, PlainTextAloneMatchesTheDocumentOnLongRunsAndTables) {
    const QByteArray rtf = "{\\rtf1 " + QByteArray(200000, 'x') + "\\par\\trowd\\intbl " + QByteArray(70000, 'y') +
                           "\\cell\\row\\'e9\\par\\par}";
    const QString plain = RtfReader::plainText(rtf);
    EXPECT_EQ(plain, RtfReader::read(rtf).plainText());
    EXPECT_TRUE(plain.endsWith(QString(70000, 'y') + "\r\n\u00E9\r\n"));
}

}  // namespace
