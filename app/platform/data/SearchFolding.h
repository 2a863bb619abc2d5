#pragma once
// Texts folded for a search that, like a collation at primary strength, looks past case
// and accents: "BELGICA" finds "Bélgica", "Ålesund" finds "alesund". Each code point is
// case folded and reduced to the letter its canonical decomposition starts with; the
// combining marks an accent is made of vanish. "ñ" stays a letter of its own, as a
// Spanish reader reads it: "pena" does not find "peña", written whole or as "n" and a
// combining tilde.
#include <QString>
#include <QStringView>

#include <string>

// What searchFolded gives for a combining mark.
inline constexpr char32_t kFoldedAway = 0xffffffff;

char32_t searchFolded(char32_t c);

// A combining tilde after a folded "n" turns it into "ñ" (the mark itself folds away).
inline bool makesEnye(char32_t previousFolded, char32_t c) { return previousFolded == U'n' && c == 0x303; }

// Whole texts folded the same way. Lone surrogates are kept as they stand.
std::u32string searchFoldedCodePoints(QStringView text);
QString searchFoldedText(QStringView text);
