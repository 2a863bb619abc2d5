// The list window's grid to a file and to the printed report.
#include "UnitTBrimDBFormList.h"

#include "FileDialogs.h"
#include "MessageDlg.h"
#include "UnitDataModuleMain.h"
#include "platform/GridExport.h"
#include "platform/GridReport.h"
#include "platform/GridView.h"
#include "platform/PreviewStyles.h"

#include <QFileInfo>
#include <QLabel>
#include <QPrinter>

namespace {

// Without DataModuleMain the text is returned untranslated, so these commands still have captions
// when no data module exists.
QString translate(const QString& text) { return DataModuleMain ? DataModuleMain->Translate(text) : text; }

}  // namespace

// The format follows the chosen file's extension; a name without one gets ".xls".
void TBrimDBFormList::ActionExportarGridExecute() {
    QString fileName = AskSaveFileName(this, translate(QStringLiteral("Exportar")), QString(),
                                       FileDialogFilterOf(GridExportFilter()));
    // An empty name writes nothing.
    if (fileName.isEmpty()) return;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    GridExportFormat format = GridExportFormat::Xls;
    for (GridExportFormat f : {GridExportFormat::Html, GridExportFormat::Text, GridExportFormat::Xml})
        if (suffix == GridExportExtension(f)) format = f;
    // The suffix was lowered before the comparison, and any suffix no format claims keeps its text
    // and gains Xls's extension: "notes.csv" is written as "notes.csv.xls".
    if (suffix != GridExportExtension(format)) fileName += u'.' + GridExportExtension(format);
    QString error;
    // A failed export shows the error ExportGrid filled in; nothing else reports it.
    if (!ExportGrid(TableOfGrid(*cxGrid1DBTableView1, windowTitle()), format, fileName, error))
        ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
}

void TBrimDBFormList::ActionDxImprimirExecute() {
    // LabelInfo's text titles the report, and the window title stands in when that label is empty.
    const GridTable table = TableOfGrid(*cxGrid1DBTableView1, LabelInfo->text().isEmpty() ? windowTitle() : LabelInfo->text());
    // Taken once, when the command runs, so every repaint of the preview shows the same printing
    // time.
    const QDateTime printedAt = QDateTime::currentDateTime();
    // The first callable paints the captured table on the printer; the second sets the printer up
    // first.
    ShowPrintPreview([table, printedAt](QPrinter& printer) { PaintGridReport(table, printer, printedAt); },
                     [](QPrinter& printer) { SetUpGridReportPrinter(printer); });
}
