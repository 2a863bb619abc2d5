// One table of RTF fixtures, each checked three ways: on the reader's runs, on
// a QTextDocument filled by the adaptor, and after writing that QTextDocument
// and reading it back.
#include "RichTextProbe.h"
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"

#include <QTextDocument>
#include <initializer_list>
#include <vector>

using namespace rtf;

namespace {

#define HEAD R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fmodern\fcharset0 Courier New;}{\f2\fnil\fcharset2 Symbol;}})"

struct Fixture {
    const char* name;
    const char* rtf;
    const char* plain;             // UTF-8, line ends CR LF
    std::vector<Probe> probes;
};

const Fixture kFixtures[] = {
    {"character styles toggle on and off",
     HEAD R"(\f0 plain \b bold\b0  \i italic\i0  \ul under\ulnone  \uldb double\ul0  \b\i\ul all\plain  reset})",
     "plain bold italic under double all reset",
     {{"plain", "f=Arial s=24 c=auto"}, {"bold", "b"}, {"italic", "i"}, {"under", "u"},
      {"double", "u"}, {"all", "b i u"}, {"reset", ""}}},
    {"font family and half-point size",
     HEAD R"(\f0\fs20 ten {\f1\fs21 tenhalf} back})",
     "ten tenhalf back",
     {{"ten ", "f=Arial s=20"}, {"tenhalf", "f=Courier_New s=21"}, {"back", "f=Arial s=20"}}},
    {"colour table with automatic colour",
     HEAD R"({\colortbl ;\red255\green0\blue0;\red0\green128\blue255;}\cf1 red \cf2 blue \cf0 auto})",
     "red blue auto",
     {{"red", "c=#ff0000"}, {"blue", "c=#0080ff"}, {"auto", "c=auto"}}},
    {"protected text",
     HEAD R"(open \protect locked\protect0  free})",
     "open locked free",
     {{"open", ""}, {"locked", "p"}, {"free", ""}}},
    {"alignment per paragraph",
     HEAD R"(\pard\qc centre\par\pard\qr right\par\pard\qj justified\par\pard left\par})",
     "centre\r\nright\r\njustified\r\nleft",
     {{"centre", "", "centre"}, {"right", "", "right"}, {"justified", "", "justified"}, {"left", "", "left"}}},
    {"RichEdit bullets",
     HEAD R"(\pard{\pntext\f2\'B7\tab}{\*\pn\pnlvlblt\pnf2\pnindent0{\pntxtb\'B7}}\fi-360\li360 one\par)"
     R"({\pntext\f2\'B7\tab}two\par\pard after\par})",
     "one\r\ntwo\r\nafter",
     {{"one", "", "bullet"}, {"two", "", "bullet"}, {"after", "", "left"}}},
    {"Word list bullets",
     HEAD R"({\*\listtable{\list{\listlevel{\leveltext\'01\'b7;}}\listid1}}{\*\listoverridetable{\listoverride\listid1\ls1}})"
     R"(\pard\fi-360\li720\ls1{\listtext\pard\plain\f2 \'b7\tab}item\par\pard plain text\par})",
     "item\r\nplain text",
     {{"item", "", "bullet"}, {"plain text", "", "left"}}},
    {"indentation",
     HEAD R"(\pard\fi-200\li720 hanging\par\pard\li1440 deep\par})",
     "hanging\r\ndeep",
     {{"hanging", "", "fi=-200 li=720"}, {"deep", "", "fi=0 li=1440"}}},
    {"paragraphs, line breaks and tabs",
     HEAD R"(a\line b\tab c\par d\
e})",
     "a\r\nb\tc\r\nd\r\ne",
     {{"b\tc"}}},
    {"code page 1252 through ansicpg",
     HEAD R"(caf\'e9 \'80 \'93q\'94})",
     "café € “q”",
     {{"café"}}},
    {"code pages of the font charsets",
     R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 A;}{\f2\fcharset161 B;})"
     R"({\f3\fcharset128 \'82\'6c\'82\'72 \'96\'be\'92\'a9;}{\f4\fcharset134 D;}{\f5\fcharset129 E;}{\f6\fcharset136 F;}{\f7\fcharset238 G;})"
     R"({\f8\fcharset162 H;}{\f9\fcharset177 I;}{\f10\fcharset178 J;}{\f11\fcharset186 K;}{\f12\fcharset222 L;})"
     R"({\f13\fcharset2 Symbol;}{\f14\fcpg1251 M;}})"
     R"(\f1\'cf\'f0\'e8 \f2\'d9\'ec \f3\'93\'fa\'96\'7b \f4\'d6\'d0\'ce\'c4 \f5\'c7\'d1 \f6\'a4\'a4 )"
     R"(\f7\'b3 \f8\'f0 \f9\'e0 \f10\'da \f11\'e0 \f12\'a1 \f13\'b7 \f0\'e9})",
     "При Ωμ 日本 中文 한 中 ł ğ א ع ą ก • é",
     {{"日本", "f=ＭＳ_明朝"}, {"При", "f=A"}}},
    // Symbol-font bytes are kept as U+F000 + byte and read as the signs the font draws.
    {"Symbol font by charset",
     HEAD R"(\f2\'b7abgd cfjqy \'a5\'b1\'b4\'b8\'b9\'a3\'b3\'ae\f0  x})",
     "•αβγδ χφϕθψ ∞±×÷≠≤≥→ x",
     {{"\uF0B7\uF061\uF062\uF067\uF064\uF020\uF063", "f=Symbol"}, {" x", "f=Arial"}}},
    {"Symbol font by name, a brace and \\u among its bytes",
     R"({\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}{\f1 Symbol;}}\f1 p\{\u945?\'d6})",
     "π{α√",
     {{"\uF070\uF07B", "f=Symbol"}}},
    {"Unicode with uc skipping",
     HEAD R"(\uc1\u8364?\uc2\u26085\'93\'fa{\uc3\u233 ab}c\uc0\u65 \uc1\u-10179?\u-8704?})",
     "€日écA\xF0\x9F\x98\x80",
     {{"€"}}},
    {"escaped characters",
     HEAD R"(a\~b\-c\_d\\e\{f\}g})",
     "a\xC2\xA0" "bc\xE2\x80\x91" "d\\e{f}g",
     {{"a\xC2\xA0" "b\xC2\xAD" "c"}}},
    {"typographic symbols",
     HEAD R"(\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote})",
     "—–•‘’“”",
     {{"—–•"}}},
    {"skipped destinations",
     HEAD R"({\colortbl ;\red1\green2\blue3;}{\stylesheet{\s1\qc heading 1;}}{\info{\title T}{\author A}})"
     R"({\*\generator Riched20 10.0;}{\generator Msftedit 5.41;}{\*\unknown secret}{\object\objemb{\*\objdata 0102}{\result })"
     R"({\pict\pngblip\bin6 {}\\x} 89504e47}}visible{\*\fldinst HYPERLINK "x"}{\fldrslt  link}\par})",
     "visible link",
     {{"visible", "", "left"}}},
    {"table cells flatten to tab-separated text",
     HEAD R"(\trowd\cellx1000\cellx2000\intbl a\cell b\cell\row\trowd\cellx1000\cellx2000\intbl c\cell d\cell\row\pard after\par})",
     "a\tb\r\nc\td\r\nafter",
     {{"a\tb"}}},
    {"text that is not RTF",
     "first line\r\nsecond\nthird \xC3\xB1",
     "first line\r\nsecond\r\nthird ñ",
     {{"second", "", "left"}}},
    {"plain text in code page 1252",
     "a\xF1o",
     "año",
     {{"año"}}},
};

Document throughTextDocument(const Document& document) {
    QTextDocument text;
    RtfDocumentAdaptor::load(document, text);
    return RtfDocumentAdaptor::capture(text);
}

void checkAll(const Fixture& f, const Document& document, const char* how) {
    EXPECT_EQ(document.plainText().toStdString(), f.plain) << f.name << ", " << how;
    for (const Probe& probe : f.probes) EXPECT_TRUE(probeHolds(document, probe)) << f.name << ", " << how;
}

TEST(RtfFixtures, ReaderRunsAdaptorAndRoundTrip) {
    for (const Fixture& f : kFixtures) {
        QString problem;
        const Document read = RtfReader::read(QByteArray(f.rtf), &problem);
        EXPECT_TRUE(problem.isEmpty()) << f.name << ": " << problem.toStdString();
        checkAll(f, read, "reader");
        EXPECT_EQ(RtfReader::plainText(QByteArray(f.rtf)).toStdString(), f.plain) << f.name << ", plain text alone";

        const Document captured = throughTextDocument(read);
        checkAll(f, captured, "QTextDocument");

        QTextDocument text;
        RtfDocumentAdaptor::load(read, text);
        EXPECT_EQ(RtfDocumentAdaptor::plainText(text).toStdString(), f.plain) << f.name;
        const QByteArray written = RtfDocumentAdaptor::saveRtf(text);
        checkAll(f, throughTextDocument(RtfReader::read(written)), "written and read back");
    }
}

// Notes and event messages come from text columns: characters above 0x7F are
// themselves, not bytes of a code page, and plain text stays plain text.
TEST(RtfFixtures, TextColumnsReadAsUnicode) {
    EXPECT_EQ(RtfReader::plainText(QString::fromUtf8(u8"{\\rtf1 año \\'e9}")).toStdString(), "año é");
    EXPECT_EQ(RtfReader::plainText(QString::fromUtf8(u8"línea 1\nlínea 2")).toStdString(), "línea 1\r\nlínea 2");
}

}  // namespace
