/*
 * Picture references are taken from an HTML body by pattern matching and then sorted into local
 * files, references that name no usable file, and all others. The file also splits ";"-separated
 * lists and recognizes an HTML body by an "<html" mark in any case.
 */
#include "mail/SendEmailSMTP.h"

#include "platform/web/RegExpr.h"

#include <QUrl>

namespace {

// For each tag matching `tagPattern`, the value of its first attribute matching
// `attributePattern`: the matched text without its first `name` and without quotes.
void AppendAttributeValues(const QString& html, const QString& tagPattern, const QString& attributePattern,
                           const QString& name, QStringList& refs) {
    const RegExpr tag(tagPattern);
    const RegExpr attribute(attributePattern);
    for (const RegExpr::Match& found : tag.FindAll(html)) {
        const QString tagText = html.mid(found.start, found.length);
        RegExpr::Match value;
        if (!attribute.Find(tagText, 0, value)) continue;
        QString text = tagText.mid(value.start, value.length);
        // For `<img alt="x" src="a.png">`, the attribute match `src="a.png"` loses "src=" and its
        // quotes, which leaves a.png. Single-quoted or unquoted values are not matched.
        text.remove(text.indexOf(name, 0, Qt::CaseInsensitive), name.size());
        text.remove(u'"');
        refs.append(text);
    }
}

}  // namespace

void ExtractHtmlImageRefs(const QString& html, QStringList& refs) {
    AppendAttributeValues(html, QStringLiteral("<img[^>]+>"), QStringLiteral("src=\"(.*?)\""),
                          QStringLiteral("src="), refs);
    AppendAttributeValues(html, QStringLiteral("<table[^>]+>"), QStringLiteral("background=\"(.*?)\""),
                          QStringLiteral("background="), refs);
}

// A "file:" URL becomes its local path, or NoFile when it gives none. References not caught by the
// checks below, such as "http:" ones, get the default PictureSource.
PictureSource ClassifyPictureRef(const QString& ref) {
    if (ref.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QString path = QUrl(ref).toLocalFile();
        if (path.isEmpty()) return {PictureSource::NoFile, {}};
        return {PictureSource::LocalFile, path};
    }
    // "/img/a.png" is a local path; "//host/a.png" has a host, so it falls through.
    if (ref.startsWith(u'/') && !ref.startsWith(QStringLiteral("//"))) return {PictureSource::LocalFile, ref};
    // A drive path such as "C:\a.png" is a NoFile reference.
    if (ref.contains(QStringLiteral(":\\"))) return {PictureSource::NoFile, {}};
    return {};
}

QStringList SplitMailList(const QString& list) {
    QStringList pieces = list.split(u';', Qt::SkipEmptyParts);
    // Pieces made only of spaces are dropped as well, but the remaining pieces keep their spaces:
    // "a; ;b" gives "a" and "b", and "a; b" gives "a" and " b".
    pieces.removeIf([](const QString& piece) { return piece.trimmed().isEmpty(); });
    return pieces;
}

bool IsHtmlBody(const QString& body) { return body.contains(QStringLiteral("<html"), Qt::CaseInsensitive); }
