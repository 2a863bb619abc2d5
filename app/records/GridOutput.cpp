#include "records/GridOutput.h"

#include "shell/FileDialogs.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/FileReplacing.h"
#include "platform/grid/GridExport.h"
#include "platform/grid/GridReport.h"
#include "platform/grid/PreviewStyles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>

// The format is the chosen filter's, unless the typed name ends in the extension of
// another of the four formats; the name gets the format's extension when it lacks it.
// An existing file is replaced only when the user says so, asked once the whole name is known.
void ExportGridAsked(QWidget* parent, const std::function<GridTable()>& tableOfGrid) {
    const QString filter = FileDialogFilterOf(GridExportFilter());
    QString chosenFilter;
    QString fileName = AskSaveFileName(parent, translate(QStringLiteral("Exportar")), QString(), filter, &chosenFilter,
                                       /*confirmOverwrite=*/false);
    if (fileName.isEmpty()) return;
    static constexpr GridExportFormat kFormats[] = {GridExportFormat::Xls, GridExportFormat::Html,
                                                    GridExportFormat::Text, GridExportFormat::Xml};
    const qsizetype chosen = filter.split(QStringLiteral(";;")).indexOf(chosenFilter);
    GridExportFormat format = chosen >= 0 ? kFormats[chosen] : GridExportFormat::Xls;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (GridExportFormat f : kFormats)
        if (suffix == GridExportExtension(f)) format = f;
    if (suffix != GridExportExtension(format)) fileName += u'.' + GridExportExtension(format);
    if (QFileInfo::exists(fileName) && !ConfirmReplace(fileName)) return;
    QString error;
    QByteArray bytes;
    if (!GridExportBytes(tableOfGrid(), format, bytes, error))
        ShowMessageDlg(translate(error), MsgKind::Error, MsgButtons::Ok);
    else if (!WriteFileReplacing(fileName, bytes, error))
        ShowFileNotWritten(fileName, error);
}

void PrintGridPreview(const QString& kind, const GridTable& table, size_t keyColumn, const QDateTime& printedAt) {
    ShowPrintPreview({kind, [table, keyColumn, printedAt](QPrinter& printer) { PaintGridReport(table, printer, printedAt, keyColumn); },
                      [](QPrinter& printer) { SetUpGridReportPrinter(printer); }});
}
