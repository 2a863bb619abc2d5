// pandoc is the reader and the writer here: what it makes of our RTF is what
// other programs see, and the RTF it writes is what users bring in.
#include "../RichTextProbe.h"
#include "RtfPeerTools.h"
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"

#include <QTextDocument>

using namespace rtf;

namespace {

// Saves the sample, lets pandoc convert it to plain text, and compares both plain texts as
// paragraphs of words.
TEST(PandocPeer, ReadsOurRtfAsTheSameText) {
    QTextDocument sample;
    fillSample(sample);
    QByteArray plain;
    const QString error = runPeer("pandoc", {"-f", "rtf", "-t", "plain", "--wrap=none"},
                                  RtfDocumentAdaptor::saveRtf(sample), &plain);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QStringList ours = paragraphsOfWords(RtfDocumentAdaptor::plainText(sample));
    EXPECT_EQ(paragraphsOfWords(QString::fromUtf8(plain)), ours);
    // Six lines: the centred heading, the text before and after the line separator, two bullets
    // and the right-aligned line; a smaller count would mean paragraphs merged on both sides
    // alike.
    EXPECT_EQ(ours.size(), 6) << ours.join('|').toStdString();
}

TEST(PandocPeer, WritesRtfWeReadWithItsAttributes) {
    QByteArray rtf;
    // -s makes pandoc write a standalone RTF file with its header, not a fragment.
    const QString error = runPeer("pandoc", {"-f", "markdown", "-t", "rtf", "-s"},
                                  "# Heading\n\nplain **bold** *italic* año 日本 😀\n\n- first bullet\n- second bullet\n",
                                  &rtf);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QString problem;
    const Document document = RtfReader::read(rtf, &problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(paragraphsOfWords(document.plainText()),
              QStringList({"Heading", "plain bold italic año 日本 😀", "first bullet", "second bullet"}));
    // The heading comes back bold at 18 pt (s=36), and bold body text at 12 pt (s=24).
    EXPECT_TRUE(probeHolds(document, {"Heading", "b s=36"}));
    EXPECT_TRUE(probeHolds(document, {"bold", "b s=24"}));
    EXPECT_TRUE(probeHolds(document, {"italic", "i"}));
    // pandoc's list items are expected with a hanging indent: first line at -360, left indent 360.
    EXPECT_TRUE(probeHolds(document, {"first bullet", "", "fi=-360 li=360"}));

    QTextDocument loaded;
    RtfDocumentAdaptor::load(document, loaded);
    EXPECT_EQ(RtfDocumentAdaptor::plainText(loaded), document.plainText());
}

}  // namespace
