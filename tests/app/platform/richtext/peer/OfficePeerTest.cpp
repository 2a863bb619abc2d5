// LibreOffice headless is the reader and the writer here: its HTML export
// shows what Writer made of our RTF, and the RTF it writes from a document of
// its own is what users bring from Writer or Word.
#include "../RichTextProbe.h"
#include "RtfPeerTools.h"
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace rtf;

namespace {

// True only when the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives an empty array when the file cannot be opened, so a conversion that wrote nothing shows up
// as a failed comparison.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tag soup between an attribute and the text it applies to.
bool htmlShows(const QString& html, const QString& pattern) {
    // Unanchored search: the pattern may match anywhere in the page.
    return QRegularExpression(pattern).match(html).hasMatch();
}

// Saves the sample as RTF, has LibreOffice convert it to HTML, and looks in the HTML for each
// attribute next to the text it applies to.
TEST(OfficePeer, ShowsOurBoldColourSizeAlignmentAndBullets) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QTextDocument sample;
    fillSample(sample);
    const QString rtfPath = folder.filePath("ours.rtf");
    ASSERT_TRUE(writeFile(rtfPath, RtfDocumentAdaptor::saveRtf(sample)));
    QString error;
    const QString htmlPath = officeConvert(folder.path(), rtfPath, "html", &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QString html = QString::fromUtf8(readFile(htmlPath));
    // Runs of whitespace become one space, so the patterns below can match across the HTML's line
    // breaks and write "<ul> <li>" with a single space.
    html.replace(QRegularExpression("\\s+"), " ");

    // Any run of tags and spaces, so nested spans or fonts between an attribute and its text still
    // match.
    const QString tags = "(?:<[^>]*>|\\s)*";
    EXPECT_TRUE(htmlShows(html, "<b>" + tags + "Bold")) << html.toStdString();
    EXPECT_TRUE(htmlShows(html, "color=\"#ff0000\">" + tags + "red")) << html.toStdString();
    EXPECT_TRUE(htmlShows(html, "font-size: 20pt\">" + tags + "big")) << html.toStdString();
    // The heading paragraph is centred; [^>]* lets other attributes follow align inside the same
    // tag.
    EXPECT_TRUE(htmlShows(html, "<p align=\"center\"[^>]*>" + tags + "Bold")) << html.toStdString();
    EXPECT_TRUE(htmlShows(html, "<p align=\"right\"[^>]*>" + tags + "right aligned")) << html.toStdString();
    EXPECT_TRUE(htmlShows(html, "<ul> <li>" + tags + "first bullet" + tags + "<li>" + tags + "second bullet"))
        << html.toStdString();
    // Accented letters, € and curly quotes are all in code page 1252 and must arrive as the same
    // characters; the check stops at the tab.
    EXPECT_TRUE(html.contains(QString::fromUtf8("Año café naïve € “quoted” tab"))) << html.toStdString();
    EXPECT_TRUE(htmlShows(html, "here " + tags + QString::fromUtf8("日本語"))) << html.toStdString();
}

// A flat ODF text document with each attribute once; Writer turns it into RTF.
constexpr char kOfficeDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls><style:font-face style:name="Courier New" svg:font-family="'Courier New'"/></office:font-face-decls>
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
  <style:style style:name="U" style:family="text"><style:text-properties style:text-underline-style="solid"
   style:text-underline-width="auto" style:text-underline-color="font-color"/></style:style>
  <style:style style:name="R" style:family="text"><style:text-properties fo:color="#ff0000"/></style:style>
  <style:style style:name="S" style:family="text"><style:text-properties fo:font-size="10.5pt"/></style:style>
  <style:style style:name="F" style:family="text"><style:text-properties style:font-name="Courier New"/></style:style>
  <style:style style:name="PC" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/></style:style>
  <style:style style:name="PR" style:family="paragraph"><style:paragraph-properties fo:text-align="end"/></style:style>
  <style:style style:name="PJ" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"/></style:style>
  <text:list-style style:name="L1"><text:list-level-style-bullet text:level="1" text:bullet-char="•">
   <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
    <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.5in"
     fo:text-indent="-0.25in" fo:margin-left="0.5in"/></style:list-level-properties>
  </text:list-level-style-bullet></text:list-style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:p>plain <text:span text:style-name="B">bold</text:span> <text:span text:style-name="I">italic</text:span> <text:span
   text:style-name="U">under</text:span> <text:span text:style-name="R">red</text:span> <text:span
   text:style-name="S">small</text:span> <text:span text:style-name="F">mono</text:span> año €</text:p>
  <text:p text:style-name="PC">centred</text:p>
  <text:p text:style-name="PR">right</text:p>
  <text:p text:style-name="PJ">justified</text:p>
  <text:list text:style-name="L1">
   <text:list-item><text:p>first bullet</text:p></text:list-item>
   <text:list-item><text:p>second bullet</text:p></text:list-item>
  </text:list>
  <text:p>after 日本</text:p>
 </office:text></office:body>
</office:document>
)";

// Writes a flat ODF document, has LibreOffice turn it into RTF, and checks that RTF with our
// reader, then again through a QTextDocument.
TEST(OfficePeer, WritesRtfWeReadWithItsAttributes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString odfPath = folder.filePath("theirs.fodt");
    ASSERT_TRUE(writeFile(odfPath, kOfficeDocument));
    QString error;
    // The output keeps the input's base name, so theirs.fodt becomes out/theirs.rtf.
    const QString rtfPath = officeConvert(folder.path(), odfPath, "rtf", &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    QString problem;
    const Document document = RtfReader::read(readFile(rtfPath), &problem);
    // Writer's RTF must read completely: problem stays empty.
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    // Compared as paragraphs of words, so Writer's own spacing and list markers do not matter.
    EXPECT_EQ(paragraphsOfWords(document.plainText()),
              QStringList({"plain bold italic under red small mono año €", "centred", "right", "justified",
                           "first bullet", "second bullet", "after 日本"}));
    // Text with no size of its own is expected at s=24, which is 12 pt, and the small span's 10.5
    // pt at s=21.
    const Probe probes[] = {
        {"plain", "s=24 c=auto", "left"}, {"bold", "b"}, {"italic", "i"}, {"under", "u"},
        {"red", "c=#ff0000"}, {"small", "s=21"}, {"mono", "f=Courier_New"},
        {"centred", "", "centre"}, {"right", "", "right"}, {"justified", "", "justified"},
        {"first bullet", "", "bullet"}, {"second bullet", "", "bullet"}, {"after", "", "left"},
    };
    for (const Probe& probe : probes) EXPECT_TRUE(probeHolds(document, probe));

    // Loading the model into a QTextDocument and capturing it again must keep every probed
    // attribute.
    QTextDocument loaded;
    RtfDocumentAdaptor::load(document, loaded);
    const Document captured = RtfDocumentAdaptor::capture(loaded);
    for (const Probe& probe : probes) EXPECT_TRUE(probeHolds(captured, probe)) << "through QTextDocument";
}

}  // namespace

namespace {

// Writer keeps the bytes of a Symbol font (\fcharset2) as U+F000 + byte, as Windows
// maps a symbol font's bytes: its text export shows what it read, from the file and from
// what we write back, and our model holds those characters. pandoc is no judge here: it reads them as Latin-1.
TEST(OfficePeer, ReadsSymbolFontTextAsWeDo) {
    // Symbol-font text set between Arial runs: a bullet byte, Greek letters written as Latin
    // bytes, and a row of hex-escaped signs.
    const QByteArray original =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
        "\\f1\\'b7 abgd cfjqy\\f0  and \\f1\\'a5\\'b1\\'b4\\'b8\\'b9\\'a3\\'b3\\'ae\\f0  end\\par}";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Document document = RtfReader::read(original);
    ASSERT_EQ(document.paragraphs.size(), 1u);
    // The paragraph's own text keeps the Symbol bytes as U+F000 + byte; only plainText turns them
    // into the signs.
    const QString ours = document.paragraphs[0].text();

    // Converts RTF to UTF-8 text with LibreOffice and returns it without a byte order mark or
    // surrounding whitespace; failures are recorded with EXPECT so both comparisons still run.
    const auto officeText = [&](const QString& name, const QByteArray& rtf) {
        const QString path = folder.filePath(name + ".rtf");
        EXPECT_TRUE(writeFile(path, rtf));
        QString error;
        // Filter name and options follow the extension; officeConvert names the output from the
        // part before the first colon, here .txt.
        const QString text = officeConvert(folder.path(), path, "txt:Text (encoded):UTF8", &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        QString read = QString::fromUtf8(readFile(text));
        read.remove(QChar(0xFEFF));
        return read.trimmed();
    };
    const QString theirs = officeText("original", original);
    // Writer's text must hold the same characters as our paragraph, private-use ones included.
    EXPECT_EQ(ours, theirs);
    // \'b7 becomes U+F0B7, the space after it U+F020, and abgd becomes U+F061 U+F062 U+F067
    // U+F064.
    EXPECT_TRUE(ours.contains(QString::fromUtf8("\uF0B7\uF020\uF061\uF062\uF067\uF064"))) << ours.toStdString();
    // What our writer makes of the model must read in Writer just as the original did.
    EXPECT_EQ(officeText("written", RtfWriter::write(document)), theirs);
    // plainText maps each Symbol byte to the sign it draws: b7 to •, a to α, a5 to ∞, and so on.
    EXPECT_EQ(document.plainText(), QString::fromUtf8("• αβγδ χφϕθψ and ∞±×÷≠≤≥→ end"));
}

}  // namespace
