#pragma once
// The text layer of a PDF the printer wrote, naming each glyph by the character printed.
// The printer names a glyph by the lowest character its font maps to it, and CJK fonts draw
// a Kangxi radical and its ideograph with one glyph: 月 would be copied and found as the
// radical ⽉, and 西 as the supplement's ⻄. Each character map's radicals become the ideographs
// Unicode makes them equivalent to, its tabs (a font's blank) blanks, and the file's
// cross-reference table follows the bytes that moved. A file of another shape is kept as it is.
// A character beyond U+FFFF the printer names not at all: its glyphs are named after the
// characters beyond U+FFFF of the document's text as drawn, run by run, which `drawnRuns`
// gives when asked (PdfTextJournal.h); it is asked only when a glyph is left unnamed.
#include <QByteArray>
#include <QStringList>

#include <functional>

QByteArray WithPrintedCharacters(const QByteArray& pdf, const std::function<QStringList()>& drawnRuns = {});
