#pragma once
// LIKE as the in-memory filters evaluate it: "%" stands for any text (none included),
// every other character for itself, without regard to case or accents (searchFoldedText).
#include <QString>
#include <QStringList>

bool LikeMatches(const QString& text, const QString& pattern);
// The pattern folded and split at its "%" once, for a filter that matches many texts.
QStringList LikePieces(const QString& pattern);
bool LikeMatches(const QString& text, const QStringList& likePieces);
