#pragma once
// Printouts as PDF files, and printing where the system has no printer: every print
// command asks PrinterAvailable() before it prints and, without a printer, says so and
// offers the PDF export instead of sending the pages nowhere.
#include "platform/grid/PreviewStyles.h"

#include <QPageLayout>

class QPrinter;

#include <functional>

// Whether the system offers a printer. Tests put in their own answer; empty puts the
// system's back. Returns the previous one.
bool PrinterAvailable();
using PrinterLookup = std::function<bool()>;
PrinterLookup SetPrinterLookup(PrinterLookup lookup);

// The document replaces `fileName` as a PDF file, whole, on pages of `layout`; false, with
// the reason in `error` and the old file as it was, when it cannot be written.
bool WritePdf(const QString& fileName, const PaintDocument& paint, const QPageLayout& layout, const QString& docName,
              QString& error);
// After a print of `paint` to a PDF file (the print dialog's own file printer): its text layer
// names the characters printed, as WritePdf's does. A failure is shown.
void FinishPrintToFile(const QPrinter& printer, const PaintDocument& paint);
// Asks for the file's name ("Exportar") and writes the PDF there; a failure is shown.
void ExportPdfAsked(QWidget* parent, const PaintDocument& paint, const QPageLayout& layout, const QString& docName);
// Says that no printer is available and offers the PDF export; true when the user takes it.
bool OfferPdfWithoutPrinter();
