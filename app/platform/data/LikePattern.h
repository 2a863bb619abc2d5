#pragma once
// LIKE as the in-memory filters evaluate it: "%" stands for any text (none included),
// every other character for itself, without regard to case.
#include <QString>
#include <QStringList>

bool LikeMatches(const QString& text, const QString& pattern);
// The same with the pattern split at its "%" once, for a filter that matches many texts.
bool LikeMatches(const QString& text, const QStringList& pieces);
