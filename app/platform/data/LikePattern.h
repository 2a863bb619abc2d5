#pragma once
// LIKE as the in-memory filters evaluate it: "%" stands for any text (none included),
// every other character for itself, without regard to case.
#include <QString>

bool LikeMatches(const QString& text, const QString& pattern);
