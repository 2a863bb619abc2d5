// Hostile HTML through what the dispatcher does with a mail body: the picture references,
// where each points, and the regular-expression replacement (the first line is also tried
// as a pattern). Besides not crashing or hanging: every reference is text of the body.
#include "mail/SendEmailSMTP.h"
#include "platform/web/RegExpr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList refs;
    ExtractHtmlImageRefs(html, refs);
    for (const QString& ref : refs) {
        if (!html.contains(ref)) std::abort();
        (void)ClassifyPictureRef(ref);
    }
    (void)IsHtmlBody(html);
    (void)ReplaceRegExMatches(html, QStringLiteral(" \\((.*?)\\)"), QString());
    const qsizetype lineEnd = html.indexOf(u'\n');
    if (lineEnd > 0) (void)ReplaceRegExMatches(html.mid(lineEnd + 1), html.left(lineEnd), QStringLiteral("x"));
    return 0;
}
