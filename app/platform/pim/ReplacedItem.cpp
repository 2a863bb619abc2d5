/*
 * Records the value that gave way in a field only when, line ends and trailing blanks aside, it
 * differs both from the kept value and from the shared base.
 */
#include "platform/pim/ReplacedItem.h"

#include <QStringList>

QString NormalisedText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines.join(u'\n');
}

void AddWhenReplaced(QList<ReplacedValue>& values, const QString& field, const QString& lost, const QString& kept,
                     const QString* base) {
    const QString lostText = NormalisedText(lost);
    if (lostText != NormalisedText(kept) && (!base || lostText != NormalisedText(*base))) values.push_back({field, lost});
}
