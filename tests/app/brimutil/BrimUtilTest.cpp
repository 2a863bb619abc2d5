// libBrimUtil.so as the dispatcher uses it: loaded by path, its two exports found by name,
// and the exact argument vector that reaches xdg-email.
#include "app/brimutil/BrimUtilLibrary.h"
#include "peers/RunProgram.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "app/QtPrinters.h"

// gtest shows QString values as text.
namespace {

TEST(BrimUtil, ExportsBothEntryPointsAndLinksNothingOfTheProgram) {
    // The leading space and trailing newline in each pattern match the whole name on a line of
    // nm's output, and " T " only matches a symbol defined in the text section.
    const ProgramResult symbols = runProgram("nm", {"-D", "--defined-only", BRIMUTIL_PATH});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.err.toStdString();
    for (const char* name : {" T BrimMapiSendEmail\n", " T BrimMapiFlushQueues\n"})
        EXPECT_TRUE(symbols.out.contains(QString::fromLatin1(name))) << name;
    // objdump -p lists the libraries the file needs, and none of them may contain the names below,
    // compared without regard to case.
    const ProgramResult needed = runProgram("objdump", {"-p", BRIMUTIL_PATH});
    for (const char* forbidden : {"Qt6", "pcre", "sqlite", "hunspell", "ical"})
        EXPECT_FALSE(needed.out.contains(QString::fromLatin1(forbidden), Qt::CaseInsensitive)) << forbidden;

    const BrimUtilLibrary library;
    ASSERT_TRUE(library.Loaded());
    using FlushFn = int32_t (*)(uintptr_t, int32_t);
    EXPECT_EQ(reinterpret_cast<FlushFn>(library.Symbol("BrimMapiFlushQueues"))(0, 1), 1);
}

// Texts are UTF-16 literals so that characters outside ASCII reach Send unchanged; expected is the
// argument vector in UTF-8.
struct ArgumentCase {
    const char* name;
    const char16_t* to;
    const char16_t* cc;
    const char16_t* bcc;
    const char16_t* subject;
    const char16_t* body;
    const char16_t* attachments;
    std::vector<const char*> expected;
};
const ArgumentCase kArguments[] = {
    {"every list is split at \";\", trimmed, empty pieces dropped; ñ and an emoji arrive as UTF-8",
     u"ana@x.es; luis@y.es;", u"c1@x.es;c2@x.es", u" b@x.es ;", u"Año nuevo 😀", u"Hola ñ\nadiós",
     u"/tmp/a.pdf; /tmp/b c.pdf",
     {"--utf8", "--cc", "c1@x.es", "--cc", "c2@x.es", "--bcc", "b@x.es", "--subject", "Año nuevo 😀", "--body",
      "Hola ñ\nadiós", "--attach", "/tmp/a.pdf", "--attach", "/tmp/b c.pdf", "ana@x.es", "luis@y.es"}},
    {"an empty subject and body are left out, since xdg-email refuses them", u"ana@x.es", u"", u"", u"", u"", u"",
     {"--utf8", "ana@x.es"}},
    {"an HTML body goes as the text a reader sees", u"ana@x.es", u"", u"", u"Hola",
     u"<HTML><head><title>t</title><style>p{}</style></head><body><p>Hola&nbsp;<b>Ana</b>,</p>\n"
     u"<p>Adiós &amp; gracias&#33;<br>Luis &lt;l@x.es&gt;</p><script>alert(1)</script></body></HTML>",
     u"",
     {"--utf8", "--subject", "Hola", "--body", "Hola Ana,\n\nAdiós & gracias!\nLuis <l@x.es>", "ana@x.es"}},
    {"\"<html\" in lower case with attributes counts as HTML", u"", u"", u"", u"s",
     u"<!doctype html><html lang=\"es\"><body><div>Uno</div><div>Dos &#x1F600;</div></body></html>", u"",
     {"--utf8", "--subject", "s", "--body", "Uno\n\nDos 😀"}},
    {"a body that only mentions tags is plain text", u"", u"", u"", u"s", u"Use <b> para negrita", u"",
     {"--utf8", "--subject", "s", "--body", "Use <b> para negrita"}},
};

TEST(BrimUtil, PassesTheExactArgumentVector) {
    const BrimUtilLibrary library;
    ASSERT_TRUE(library.Loaded());
    for (const ArgumentCase& c : kArguments) {
        // Each case gets its own folder and arguments file, and PATH is restored at the end of
        // each pass before the next case prepends another folder.
        const RecordingXdgEmail xdgEmail;
        EXPECT_EQ(library.Send(QString::fromUtf16(c.to), QString::fromUtf16(c.cc), QString::fromUtf16(c.bcc),
                               QString::fromUtf16(c.subject), QString::fromUtf16(c.body),
                               QString::fromUtf16(c.attachments)),
                  1)
            << c.name;
        QStringList expected;
        for (const char* argument : c.expected) expected << QString::fromUtf8(argument);
        // Arguments decodes the file as UTF-8, so ñ and the emoji only compare equal if the
        // library passed them as UTF-8 bytes.
        EXPECT_EQ(xdgEmail.Arguments(), expected) << c.name;
    }
}

TEST(BrimUtil, PriorityAndReceiptAreAcceptedAndDropped) {
    const BrimUtilLibrary library;
    const RecordingXdgEmail xdgEmail;
    // Passing 1 for both gives the same vector as a call without them.
    EXPECT_EQ(library.Send("ana@x.es", "", "", "s", "b", "", 1, 1), 1);
    EXPECT_EQ(xdgEmail.Arguments(), QStringList({"--utf8", "--subject", "s", "--body", "b", "ana@x.es"}));
}

TEST(BrimUtil, AnswersWithWhetherXdgEmailSucceeded) {
    const BrimUtilLibrary library;
    {
        // The script exits with status 3, and Send answers 0. Ran shows the script did run, so the
        // 0 comes from its exit status and not from a program that was never found.
        const RecordingXdgEmail failing(3);
        EXPECT_EQ(library.Send("ana@x.es", "", "", "s", "b", ""), 0);
        EXPECT_TRUE(failing.Ran());
    }
    const QTemporaryDir empty;
    // The library is already loaded, and PATH now holds only an empty folder, so no xdg-email can
    // be found; Send still answers 0.
    const ScopedEnv noProgram("PATH", empty.path().toUtf8().constData());
    EXPECT_EQ(library.Send("ana@x.es", "", "", "s", "b", ""), 0);
}

}  // namespace
