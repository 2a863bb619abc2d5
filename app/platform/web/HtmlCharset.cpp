/*
 * Forces a UTF-8 declaration into editor HTML by rewriting its META tags through the
 * case-insensitive regex replacer.
 */
#include "platform/web/HtmlCharset.h"

#include "platform/web/RegExpr.h"

QString WithUtf8Meta(const QString& html) {
    if (html.contains(QLatin1String("utf-8"))) return html;
    return ReplaceRegExMatches(
        html, QStringLiteral("<META [^>]+>"),
        QStringLiteral("<META content=\"text/html; charset=utf-8\" http-equiv=Content-Type>"));
}
