/*
 * Folds the text and the pattern alike, then matches the pattern's pieces between "%" marks: the
 * first must start the text, each middle one is found at its first place after the previous one,
 * and the last must end the text.
 */
#include "platform/data/LikePattern.h"

#include "platform/data/SearchFolding.h"

bool LikeMatches(const QString& text, const QString& pattern) { return LikeMatches(text, LikePieces(pattern)); }

QStringList LikePieces(const QString& pattern) { return searchFoldedText(pattern).split(u'%'); }

bool LikeMatches(const QString& original, const QStringList& pieces) {
    const QString text = searchFoldedText(original);
    // Without any "%", only the equal text matches.
    if (pieces.size() == 1) return text == pieces.front();
    if (!text.startsWith(pieces.front())) return false;
    qsizetype at = pieces.front().size();
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        if (pieces[i].isEmpty()) continue;
        const qsizetype found = text.indexOf(pieces[i], at);
        if (found < 0) return false;
        at = found + pieces[i].size();
    }
    // The last piece ends the text, after everything matched so far.
    return text.size() - at >= pieces.back().size() && text.endsWith(pieces.back());
}
