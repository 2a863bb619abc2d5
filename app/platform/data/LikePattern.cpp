#include "platform/data/LikePattern.h"


bool LikeMatches(const QString& text, const QString& pattern) { return LikeMatches(text, pattern.split(u'%')); }

bool LikeMatches(const QString& text, const QStringList& pieces) {
    if (pieces.size() == 1) return text.compare(pieces.front(), Qt::CaseInsensitive) == 0;
    if (!text.startsWith(pieces.front(), Qt::CaseInsensitive)) return false;
    qsizetype at = pieces.front().size();
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        if (pieces[i].isEmpty()) continue;
        const qsizetype found = text.indexOf(pieces[i], at, Qt::CaseInsensitive);
        if (found < 0) return false;
        at = found + pieces[i].size();
    }
    // The last piece ends the text, after everything matched so far.
    return text.size() - at >= pieces.back().size() && text.endsWith(pieces.back(), Qt::CaseInsensitive);
}
