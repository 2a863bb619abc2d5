/*
 * Writes printouts as PDF files and finishes the PDFs the print dialog writes, passing each
 * through WithPrintedCharacters so its text layer names the characters drawn. WritePdf paints into
 * a temporary folder and checks that the file is complete before WriteFileReplacing puts it in
 * place. ExportPdfAsked asks for the name and shows any failure. PrinterAvailable answers from an
 * installed lookup when there is one, otherwise from the system's list of printers.
 */
#include "records/PdfOutput.h"

#include "shell/FileDialogs.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/FileReplacing.h"
#include "records/PdfTextJournal.h"
#include "records/PdfTextLayer.h"

#include <QFile>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

namespace {

// A function-local static, shared by PrinterAvailable and SetPrinterLookup; left empty, it means
// the system is asked.
PrinterLookup& printerLookup() {
    static PrinterLookup installed;
    return installed;
}

}  // namespace

bool PrinterAvailable() {
    if (printerLookup()) return printerLookup()();
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

PrinterLookup SetPrinterLookup(PrinterLookup replacement) {
    // Moving out before assigning hands the caller the old lookup, so a test can put it back.
    PrinterLookup previous = std::move(printerLookup());
    printerLookup() = std::move(replacement);
    return previous;
}

// The printer writes its file as it goes and says nothing of a failed write: it writes
// into a folder of its own, and only a document that reached its end replaces the file,
// its text layer naming the characters printed.
bool WritePdf(const QString& fileName, const PaintDocument& paint, const QPageLayout& layout, const QString& docName,
              QString& error) {
    QTemporaryDir folder;
    const QString drawn = folder.filePath(QStringLiteral("documento.pdf"));
    int resolution = 0;
    {
        // The printer lives only in this block, so it is gone before its file is read.
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setPageLayout(layout);
        pdf.setDocName(docName);
        pdf.setOutputFileName(drawn);
        // Read before painting, so the second drawing in DrawnTextRuns uses the same resolution.
        resolution = pdf.resolution();
        if (paint) paint(pdf);
    }
    QFile file(drawn);
    const QByteArray bytes = folder.isValid() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Trailing blanks aside, a file not ending in %%EOF counts as unfinished; the error names the
    // temporary file, with "incomplete PDF" when it could be opened.
    if (!bytes.trimmed().endsWith("%%EOF")) {
        error = QStringLiteral("%1: %2").arg(drawn, file.isOpen() ? QStringLiteral("incomplete PDF") : file.errorString());
        return false;
    }
    const QByteArray named = WithPrintedCharacters(bytes, [&] { return DrawnTextRuns(paint, layout, resolution); });
    return WriteFileReplacing(fileName, named, error);
}

void FinishPrintToFile(const QPrinter& printer, const PaintDocument& paint) {
    const QString fileName = printer.outputFileName();
    // Only a print to a named PDF file is finished; any other print is left alone.
    if (printer.outputFormat() != QPrinter::PdfFormat || fileName.isEmpty()) return;
    QFile file(fileName);
    const QByteArray drawn = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    const QByteArray named = WithPrintedCharacters(
        drawn, [&] { return DrawnTextRuns(paint, printer.pageLayout(), printer.resolution()); });
    QString error;
    // The file is rewritten only when its text layer changed.
    if (named != drawn && !WriteFileReplacing(fileName, named, error)) ShowFileNotWritten(fileName, error);
}

void ExportPdfAsked(QWidget* parent, const PaintDocument& paint, const QPageLayout& layout, const QString& docName) {
    const QString fileName = AskSaveFileNameOfKind(parent, translate(QStringLiteral("Exportar")), QString(),
                                                   QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
    QString error;
    if (!fileName.isEmpty() && !WritePdf(fileName, paint, layout, docName, error))
        ShowFileNotWritten(fileName, error);
}

bool OfferPdfWithoutPrinter() {
    // Only Yes counts; No and Cancel both return false.
    return ShowMessageDlg(translate(QStringLiteral("No hay ninguna impresora disponible. ¿Desea exportar a PDF?")),
                          MsgKind::Confirmation, MsgButtons::YesNoCancel) == mrYes;
}
