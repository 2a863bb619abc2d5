/*
 * Finds ":name" placeholders by a single scan that skips quoted text, and both functions build on
 * it: placeholderNames keeps each distinct name, and replacePlaceholders splices replacement text
 * between copied stretches of the statement.
 */
#include "platform/data/Placeholders.h"

namespace {

// Calls found(start, end) for each placeholder, [start, end) covering ":name".
void forEachPlaceholder(const QString& sql, const std::function<void(qsizetype start, qsizetype end)>& found) {
    // Null outside quotes; inside, the character that ends the current quote.
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            // A bracketed name ends at ']'; a doubled quote just closes and reopens the literal.
            quote = c == u'[' ? QChar(u']') : c;
            continue;
        }
        // In "x::int" neither colon starts a placeholder: the first is followed by a colon, the
        // second preceded by one.
        if (c == u':' && i + 1 < sql.size() && (sql[i + 1].isLetter() || sql[i + 1] == u'_') &&
            (i == 0 || sql[i - 1] != u':')) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                ++j;
            found(i, j);
            // The loop's ++i resumes right after the name.
            i = j - 1;
        }
    }
}

} // namespace

QStringList placeholderNames(const QString& sql) {
    QStringList names;
    forEachPlaceholder(sql, [&](qsizetype start, qsizetype end) {
        const QString name = sql.mid(start + 1, end - start - 1);
        if (!names.contains(name, Qt::CaseInsensitive))
            names.append(name);
    });
    return names;
}

QString replacePlaceholders(const QString& sql, const std::function<QString(const QString& name)>& replacement) {
    QString replaced;
    qsizetype copied = 0;
    forEachPlaceholder(sql, [&](qsizetype start, qsizetype end) {
        // Copies the text between the previous placeholder and this one.
        replaced += QStringView(sql).mid(copied, start - copied);
        replaced += replacement(sql.mid(start + 1, end - start - 1));
        copied = end;
    });
    // The tail after the last placeholder, or all of sql when there is none.
    replaced += QStringView(sql).mid(copied);
    return replaced;
}
