#pragma once
// The text a document draws, run by run in the order it is drawn, each run in one font: what
// the PDF printer's text layer leaves out (characters beyond U+FFFF) is found again from it
// (PdfTextLayer.h). The document is drawn once more for it, on pages of `layout` at the
// printer's resolution, so it lays out as on paper; nothing of that drawing is kept.
#include "platform/grid/PreviewStyles.h"

#include <QPageLayout>
#include <QStringList>

QStringList DrawnTextRuns(const PaintDocument& paint, const QPageLayout& layout, int resolution);
