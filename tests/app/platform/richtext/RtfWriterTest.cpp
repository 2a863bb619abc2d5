// What the writer puts on disk, and that a document edited in a QTextDocument
// survives saving and loading with every attribute the editors offer.
#include "RichTextProbe.h"
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

using namespace rtf;

namespace {

// Wraps UTF-8 text in a Run; with no format given, the run carries a default CharFormat.
Run run(const char* text, CharFormat format = {}) { return Run{QString::fromUtf8(text), format}; }

TEST(RtfWriter, WritesRichEditHeaderEscapesAndBullets) {
    CharFormat red;
    red.fontFamily = "Tahoma";
    red.color = Colour{255, 0, 0};
    Document document;
    document.paragraphs.push_back(Paragraph{Alignment::Left, false, 0, 0, {run("café € 日 😀 {x}\\", red)}});
    document.paragraphs.push_back(Paragraph{Alignment::Centre, true, 0, 0, {run("item", red)}});
    const QByteArray out = RtfWriter::write(document);

    EXPECT_TRUE(out.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}"
                               "{\\f1\\fnil\\fcharset2 Symbol;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("caf\\'e9 \\'80 \\u26085? \\u-10179?\\u-8704? \\{x\\}\\\\")) << out.toStdString();
    // The bullet paragraph carries both its visible marker in \pntext (byte b7 in font 1, then a
    // tab) and the \pn bullet destination, then a hanging indent of 360 and \qc for centred.
    EXPECT_TRUE(out.contains("\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"
                             "\\fi-360\\li360\\qc"))
        << out.toStdString();
    for (char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "RTF on disk is 7-bit";
}

// A QTextDocument with nothing typed still saves a file that reads back with one empty paragraph,
// which isEmpty counts as empty.
TEST(RtfWriter, EmptyDocumentReadsBackEmpty) {
    QTextDocument empty;
    const QByteArray out = RtfDocumentAdaptor::saveRtf(empty);
    const Document back = RtfReader::read(out);
    EXPECT_TRUE(back.isEmpty());
    EXPECT_EQ(back.paragraphs.size(), 1u);
    EXPECT_EQ(back.plainText(), QString());
}

// The editors build documents through QTextCursor; every attribute they can
// set must come back from the file unchanged.
TEST(RtfWriter, EditedDocumentSurvivesSaveAndLoad) {
    QTextDocument edited;
    QTextCursor cursor(&edited);
    // Each run's format is Arial 10 pt with one change applied, so every probe below tests a
    // single attribute against that base.
    auto format = [](auto set) { QTextCharFormat f; f.setFontFamilies({"Arial"}); f.setFontPointSize(10); set(f); return f; };
    cursor.insertText("plain ", format([](QTextCharFormat&) {}));
    cursor.insertText("bold ", format([](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); }));
    cursor.insertText("italic ", format([](QTextCharFormat& f) { f.setFontItalic(true); }));
    cursor.insertText("under ", format([](QTextCharFormat& f) { f.setFontUnderline(true); }));
    // RTF sizes are in half points: the base 10 pt is s=20, and 10.5 pt must come back as s=21,
    // not rounded.
    cursor.insertText("half ", format([](QTextCharFormat& f) { f.setFontPointSize(10.5); }));
    cursor.insertText("mono ", format([](QTextCharFormat& f) { f.setFontFamilies({"Courier New"}); }));
    cursor.insertText("green ", format([](QTextCharFormat& f) { f.setForeground(QColor(0, 128, 0)); }));
    cursor.insertText("locked", format([](QTextCharFormat& f) {
        f.setProperty(RtfDocumentAdaptor::kProtectedProperty, true);
    }));
    // A tab and a QChar::LineSeparator inside one paragraph; the plain text below expects the line
    // break as \r\n, like a paragraph end.
    cursor.insertText(QString("\tline") + QChar::LineSeparator + "break", format([](QTextCharFormat&) {}));
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.insertBlock(centred);
    cursor.insertText("centred", format([](QTextCharFormat&) {}));
    QTextBlockFormat indented;
    // Margin 48 and indent -24 are expected back as li=720 and fi=-360, a factor of 15 between
    // these values and the RTF numbers.
    indented.setLeftMargin(48);
    indented.setTextIndent(-24);
    indented.setAlignment(Qt::AlignJustify);
    cursor.insertBlock(indented);
    cursor.insertText("indented", format([](QTextCharFormat&) {}));
    cursor.insertBlock(QTextBlockFormat());
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText("first bullet", format([](QTextCharFormat&) {}));
    cursor.insertBlock();
    cursor.insertText("second bullet", format([](QTextCharFormat&) {}));
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    cursor.insertBlock(right);
    cursor.insertText("right", format([](QTextCharFormat&) {}));

    const Document before = RtfDocumentAdaptor::capture(edited);
    QTextDocument loaded;
    RtfDocumentAdaptor::loadRtf(RtfDocumentAdaptor::saveRtf(edited), loaded);
    const Document after = RtfDocumentAdaptor::capture(loaded);
    EXPECT_EQ(describe(after), describe(before));
    // Loading a file must not count as an edit: the document stays unmodified with nothing to
    // undo.
    EXPECT_FALSE(loaded.isModified());
    EXPECT_FALSE(loaded.isUndoAvailable());

    // Each probe names a run's text, its character attributes and optionally its paragraph's;
    // Arial 10 pt with no colour reads as f=Arial s=20 c=auto.
    const Probe probes[] = {
        {"plain", "f=Arial s=20 c=auto"}, {"bold", "b"}, {"italic", "i"}, {"under", "u"},
        {"half", "s=21"}, {"mono", "f=Courier_New"}, {"green", "c=#008000"}, {"locked", "p"},
        {"centred", "", "centre"}, {"indented", "", "justified fi=-360 li=720"},
        {"first bullet", "", "bullet"}, {"second bullet", "", "bullet"}, {"right", "", "right"},
    };
    for (const Probe& probe : probes) EXPECT_TRUE(probeHolds(after, probe));
    // Paragraph ends and the line separator both come out as \r\n; the last paragraph has none
    // after it.
    EXPECT_EQ(RtfDocumentAdaptor::plainText(loaded).toStdString(),
              "plain bold italic under half mono green locked\tline\r\nbreak\r\ncentred\r\nindented\r\n"
              "first bullet\r\nsecond bullet\r\nright");
}

// Pictures cannot be written; a table keeps its text, one row per paragraph.
TEST(RtfWriter, PicturesAreLeftOutAndTablesFlatten) {
    QTextDocument edited;
    QTextCursor cursor(&edited);
    cursor.insertText("before");
    QTextImageFormat picture;
    picture.setName("data:image/png;base64,AAAA");
    cursor.insertImage(picture);
    cursor.insertText("after");
    // insertTable leaves the cursor in the first cell; three of the four cells get text and the
    // last stays empty.
    cursor.insertTable(2, 2);
    cursor.insertText("a");
    cursor.movePosition(QTextCursor::NextCell);
    cursor.insertText("b");
    cursor.movePosition(QTextCursor::NextCell);
    cursor.insertText("c");
    const QByteArray out = RtfDocumentAdaptor::saveRtf(edited);
    EXPECT_FALSE(out.contains("\\pict"));
    // The image is dropped, joining before and after; cells are separated by tabs and each row
    // ends with \r\n, so the second row is c, a tab and the empty fourth cell.
    EXPECT_EQ(RtfReader::plainText(out).toStdString(), "beforeafter\r\na\tb\r\nc\t\r\n");
}

}  // namespace

namespace {

// In a Symbol font a byte is a symbol: what the font draws goes out as its byte, a
// letter the user meant as a letter as Unicode.
TEST(RtfWriter, SymbolFontRunsKeepTheirSignsAndTheirLetters) {
    rtf::Document document;
    document.paragraphs.emplace_back();
    rtf::CharFormat symbol;
    symbol.fontFamily = "Symbol";
    document.paragraphs.back().runs.push_back({QString::fromUtf8("\uF0B7a\u03B1\\{\u00E9\t"), symbol});
    const QByteArray written = rtf::RtfWriter::write(document);
    EXPECT_TRUE(written.contains("\\fcharset2 Symbol;")) << written.toStdString();
    EXPECT_TRUE(written.contains("\\'b7\\u97?a\\u92?\\'7b\\u233?\\tab")) << written.toStdString();
    EXPECT_EQ(rtf::RtfReader::read(written).plainText(), QString::fromUtf8("•aα\\{é\t"));

    // A name that only becomes "Symbol" as written (';' ends an entry) is a Symbol font too.
    document.paragraphs.back().runs = {{"a", symbol}};
    // With a ';' inside and a non-breaking space at the end, the name as written must still count
    // as Symbol, and the run's a must read back as a.
    document.paragraphs.back().runs.back().format.fontFamily = QString::fromUtf8("Sym;bol\u00A0");
    EXPECT_EQ(rtf::RtfReader::read(rtf::RtfWriter::write(document)).plainText(), "a");
}

}  // namespace
