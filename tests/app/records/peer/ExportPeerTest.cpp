// The grid's exports and printed report, read back by their peers: Python's xlrd and
// html.parser, xmllint, and pdftotext/pdfinfo from poppler.
#include "records/UnitBrimdxfmPreviewWdxBar.h"
#include "app/platform/data/FullDisk.h"
#include "shell/FileDialogs.h"
#include "shell/MessageDlg.h"
#include "peers/RunProgram.h"
#include "platform/grid/CompoundFile.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/FileReplacing.h"
#include "platform/grid/GridExport.h"
#include "platform/grid/GridReport.h"
#include "platform/grid/GridView.h"
#include "platform/grid/DatasetModel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrinter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Each script below runs through this interpreter with -c, and the file to read arrives as
// sys.argv[1].
const char* const kPython = "/usr/bin/python3";

// Each cell as [kind, value]: text, number, date (ISO), bool or empty.
const char* const kReadXls = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
rows = []
for r in range(sheet.nrows):
    row = []
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_DATE:
            row.append(['date', xlrd.xldate_as_datetime(cell.value, book.datemode).isoformat(sep=' ')])
        elif cell.ctype == xlrd.XL_CELL_NUMBER:
            row.append(['number', cell.value])
        elif cell.ctype == xlrd.XL_CELL_TEXT:
            row.append(['text', cell.value])
        elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
            row.append(['bool', bool(cell.value)])
        else:
            row.append(['empty', None])
    rows.append(row)
print(json.dumps(rows))
)";

// Each tr opens a row and each td or th gathers its text until its end tag. A checkbox input
// inside a cell adds "[x]" when it has checked and "[ ]" otherwise. The caption row is row 0 of
// the printed JSON.
const char* const kReadHtml = R"(
import json, sys
from html.parser import HTMLParser
class Cells(HTMLParser):
    def __init__(self):
        super().__init__(); self.rows = []; self.cell = None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        if tag in ('td', 'th'): self.cell = ''
        a = dict(attrs)
        if tag == 'input' and a.get('type') == 'checkbox' and self.cell is not None:
            self.cell += '[x]' if 'checked' in a else '[ ]'
    def handle_endtag(self, tag):
        if tag in ('td', 'th'): self.rows[-1].append(self.cell); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
p = Cells(); p.feed(open(sys.argv[1], encoding='utf-8').read()); print(json.dumps(p.rows))
)";

// Reads only the container layer through xlrd's compdoc and hashes the stream named Workbook, so
// arbitrary bytes can be checked without being a valid workbook.
const char* const kStreamDigest = R"(
import hashlib, sys
from xlrd import compdoc
doc = compdoc.CompDoc(open(sys.argv[1], 'rb').read(), logfile=sys.stderr)
print(hashlib.sha256(doc.get_named_stream('Workbook')).hexdigest())
)";

// SetUp builds an SQLite table, opens a dataset on it, shows it in a GridView and takes the grid's
// GridTable, which the exports read.
class ExportPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // IfMissing lets the file be created in the fresh temporary folder.
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("DB.mdb"), Connection::Create::IfMissing));
        ASSERT_TRUE(db.execute("CREATE TABLE T (Nombre VARCHAR(80), Fecha DATE, Momento DATETIME, Importe DOUBLE,"
                               " Numero INTEGER, Activo BOOLEAN)"));
        // The first name holds a comma, double quotes, angle brackets and an ampersand, so each
        // format's quoting and escaping is exercised. The second row has a NULL date and integer
        // and a negative fraction.
        ASSERT_TRUE(db.execute("INSERT INTO T VALUES ('Peña, \"la\" <b>&', '2026-03-04', '2026-03-04 05:06:07', 1234.5,"
                               " 41, 1), ('José', NULL, '2025-12-31 00:00:00', -0.25, NULL, 0)"));
        // Adds rows named "Fila 000" to "Fila 119", padded to three digits. That makes 122 rows in
        // all, enough to fill several printed pages.
        for (int i = 0; i < 120; ++i)
            ASSERT_TRUE(db.execute("INSERT INTO T (Nombre, Numero) VALUES (?, ?)",
                                   {QStringLiteral("Fila %1").arg(i, 3, 10, QChar(u'0')), i}));
        rows.setConnection(&db);
        rows.setSql("SELECT * FROM T");
        ASSERT_TRUE(rows.open());
        grid.Model()->SetDataset(&rows);
        // Captures captions and shown texts as they are now; a later change to the grid needs a
        // fresh call.
        table = TableOfGrid(grid, QStringLiteral("Contactos"));
        ASSERT_EQ(table.rows.size(), 122u);
    }
    // Builds the bytes first, then writes grid.<extension> in the temporary folder. A failure is
    // reported but the path is still returned, so the reader then fails on the file.
    QString Write(GridExportFormat format) {
        const QString path = dir.filePath(QStringLiteral("grid.") + GridExportExtension(format));
        QString error;
        QByteArray bytes;
        EXPECT_TRUE(GridExportBytes(table, format, bytes, error) && WriteFileReplacing(path, bytes, error))
            << error.toStdString();
        return path;
    }
    // A table of its own as a workbook file.
    QString WriteXls(const GridTable& own, const char* name) {
        QByteArray bytes;
        QString error;
        // Goes straight to GridToXls for tables built by hand rather than taken from the grid.
        EXPECT_TRUE(GridToXls(own, bytes, error)) << error.toStdString();
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The QFile was built from a full path, so this is the path the script receives.
        return file.fileName();
    }
    // A nonzero exit prints the script's stderr. Output that is not a JSON array parses to an
    // empty array, which the callers' size assertions then catch.
    QJsonArray Python(const char* script, const QString& path) {
        const ProgramResult result = runProgram(kPython, {QStringLiteral("-c"), QString::fromUtf8(script), path});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        return QJsonDocument::fromJson(result.out.toUtf8()).array();
    }

    // Members are destroyed in reverse order, so the grid, dataset and connection are gone before
    // the temporary folder and its DB.mdb are removed.
    QTemporaryDir dir;
    Connection db;
    Dataset rows;
    GridView grid;
    GridTable table;
};

}  // namespace

TEST_F(ExportPeerTest, XlsOpensInXlrdWithEveryCellTyped) {
    // 123 rows: the caption row, then the 122 data rows.
    const QJsonArray sheet = Python(kReadXls, Write(GridExportFormat::Xls));
    ASSERT_EQ(sheet.size(), 123);
    const auto cell = [&](int row, int column) { return sheet[row].toArray()[column].toArray(); };
    const QStringList captions = {"Nombre", "Fecha", "Momento", "Importe", "Numero", "Activo"};
    ASSERT_EQ(sheet[0].toArray().size(), captions.size());
    for (int c = 0; c < captions.size(); ++c) EXPECT_EQ(cell(0, c)[1].toString(), captions[c]);
    struct Expect {
        int row, column;
        const char* kind;
        QJsonValue value;
    };
    // A DATE column reads back as a date at midnight, and NULLs read back as empty. Row 122 is
    // "Fila 119", since rows 1 and 2 come from the first insert.
    const Expect expected[] = {
        {1, 0, "text", "Peña, \"la\" <b>&"},  {1, 1, "date", "2026-03-04 00:00:00"},
        {1, 2, "date", "2026-03-04 05:06:07"}, {1, 3, "number", 1234.5},
        {1, 4, "number", 41},                  {1, 5, "bool", true},
        {2, 0, "text", "José"},                {2, 1, "empty", QJsonValue()},
        {2, 2, "date", "2025-12-31 00:00:00"}, {2, 3, "number", -0.25},
        {2, 5, "bool", false},                 {122, 0, "text", "Fila 119"},
        {122, 4, "number", 119},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(testing::Message() << e.row << "," << e.column);
        EXPECT_EQ(cell(e.row, e.column)[0].toString(), e.kind);
        // A number compares by value, so 41 matches whether xlrd prints it as 41 or 41.0.
        EXPECT_EQ(cell(e.row, e.column)[1], e.value);
    }
}

// Long texts cross the shared string table's record limit; a stream larger than the
// header's FAT list reaches the container's overflow sectors.
TEST_F(ExportPeerTest, LongTextsAndLargeContainersReadBack) {
    GridTable wide;
    wide.columns = {{"Texto", FieldKind::Memo}};
    // Lengths run from 3000 to 3039 and the letter cycles a to z, so every text differs. A text
    // read into the wrong row, or one cut short, shows up.
    for (int i = 0; i < 40; ++i)
        wide.rows.push_back({{QString(), QString(3000 + i, QChar(u'a' + i % 26)) + QStringLiteral("ñ%1").arg(i)}});
    const QJsonArray sheet = Python(kReadXls, WriteXls(wide, "wide.xls"));
    ASSERT_EQ(sheet.size(), 41);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(sheet[i + 1].toArray()[0].toArray()[1].toString(), wide.rows[size_t(i)][0].text) << i;

    // 9 MiB of random bytes leave no repeating pattern, so a sector read out of order changes the
    // digest.
    QByteArray stream(9 * 1024 * 1024, '\0');
    for (char& b : stream) b = char(QRandomGenerator::global()->generate());
    QFile large(dir.filePath("large.xls"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    large.write(CompoundFileWithStream("Workbook", stream));
    large.close();
    const ProgramResult digest = runProgram(kPython, {"-c", kStreamDigest, large.fileName()});
    ASSERT_EQ(digest.exitCode, 0) << digest.err.toStdString();
    EXPECT_EQ(digest.out.trimmed(), QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex());

    GridTable tooLong;
    tooLong.columns = {{"N", FieldKind::Int}};
    // With the caption row this is 65537 rows, one more than an xls sheet holds; the export is
    // expected to refuse and return false.
    tooLong.rows.resize(65536);
    QByteArray bytes;
    QString error;
    EXPECT_FALSE(GridToXls(tooLong, bytes, error));
}

// A character beyond the 16-bit range takes two UTF-16 units, which must stay together:
// where the shared string table goes on in a new record, and where a text longer than a
// cell's 32767 units is cut (before the character that would not fit whole).
TEST_F(ExportPeerTest, CharactersOfTwoUnitsAreNeverSplitAtALimit) {
    // This character lies beyond the 16-bit range, so in a QString it is a surrogate pair of two
    // units.
    const QString smile = QString::fromUtf8("😀");
    const struct {
        QString text, readBack;
    } cases[] = {
        {QString(4099, u'a') + smile + u'z', QString(4099, u'a') + smile + u'z'},   // the first record is full
        {QString(32766, u'b') + smile + QStringLiteral(" fin"), QString(32766, u'b')},
    };
    GridTable limit;
    limit.columns = {{"Texto", FieldKind::Memo}};
    for (const auto& c : cases) limit.rows.push_back({{QString(), c.text}});
    const QJsonArray sheet = Python(kReadXls, WriteXls(limit, "limit.xls"));
    // 3 rows: the caption, then one row per case.
    ASSERT_EQ(sheet.size(), 3);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(sheet[i + 1].toArray()[0].toArray()[1].toString() == cases[i].readBack) << i;
}

// A look-up column holds keys but shows names: the workbook carries the names, as the
// grid and the other exports do.
TEST_F(ExportPeerTest, XlsCarriesTheNamesALookUpColumnShows) {
    // Keys 41 and 119 are the Numero values of row 1 and of row 122 ("Fila 119"); row 2's Numero
    // is NULL.
    grid.Model()->SetLookup(QStringLiteral("Numero"), {{QStringLiteral("41"), QStringLiteral("Clientes Ñandú")},
                                                        {QStringLiteral("119"), QStringLiteral("Proveedores")}});
    // Taken again because the table from SetUp predates the look-up.
    table = TableOfGrid(grid, QStringLiteral("Contactos"));
    const QJsonArray sheet = Python(kReadXls, Write(GridExportFormat::Xls));
    ASSERT_EQ(sheet.size(), 123);
    // Each cell as "kind value".
    const auto cell = [&](int row, int column) {
        const QJsonArray typed = sheet[row].toArray()[column].toArray();
        // A null JSON value becomes an empty string through the variant, which is why an empty
        // cell reads "empty " with a trailing space.
        return (typed[0].toString() + u' ' + typed[1].toVariant().toString()).toStdString();
    };
    EXPECT_EQ(cell(1, 4), "text Clientes Ñandú");
    EXPECT_EQ(cell(122, 4), "text Proveedores");
    EXPECT_EQ(cell(2, 4), "empty ");
    EXPECT_EQ(cell(1, 3), "number 1234.5");   // the other columns keep their kind
}

TEST_F(ExportPeerTest, HtmlParsesIntoTheSameCells) {
    const QJsonArray parsed = Python(kReadHtml, Write(GridExportFormat::Html));
    ASSERT_EQ(parsed.size(), 123);
    // A yes/no column shows check boxes, as the grid does, not 1 and 0.
    ASSERT_EQ(table.columns[5].kind, FieldKind::Bool);
    // Every cell must equal the grid's shown text, except column 5, which the grid shows as a
    // check box.
    for (size_t r = 0; r < table.rows.size(); ++r)
        for (size_t c = 0; c < table.columns.size(); ++c) {
            const GridTable::Cell& cell = table.rows[r][c];
            // value.toBool() turns 1 into "[x]" and 0 into "[ ]". The 120 "Fila" rows have a NULL
            // Activo, which gives false and so "[ ]".
            const QString shown = c != 5 ? cell.text : cell.value.toBool() ? "[x]" : "[ ]";
            ASSERT_EQ(parsed[int(r) + 1].toArray()[int(c)].toString(), shown) << r << "," << c;
        }
    EXPECT_EQ(parsed[0].toArray()[0].toString(), "Nombre");
    EXPECT_EQ(parsed[1].toArray()[5].toString(), "[x]");
    EXPECT_EQ(parsed[2].toArray()[5].toString(), "[ ]");
}

TEST_F(ExportPeerTest, XmlPassesXmllintAndTextHasOneLinePerRow) {
    const QString xml = Write(GridExportFormat::Xml);
    // --noout only parses the file; exit code 0 means the XML is well formed.
    const ProgramResult lint = runProgram("xmllint", {"--noout", xml});
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
    // 122 row elements means one per data row and none for the captions.
    const ProgramResult rowsCount = runProgram("xmllint", {"--xpath", "count(//row)", xml});
    EXPECT_EQ(rowsCount.out.trimmed(), "122");
    // The first cell read back with its comma, quotes, bracket and ampersand shows that the
    // escaping undoes cleanly.
    const ProgramResult first = runProgram("xmllint", {"--xpath", "string(//row[1]/cell[1])", xml});
    EXPECT_EQ(first.out.trimmed(), "Peña, \"la\" <b>&");

    QFile text(Write(GridExportFormat::Text));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // Lines end in CRLF; skipping empty parts keeps a final line end from adding an empty line.
    const QStringList lines = QString::fromUtf8(text.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 123) << "a header row, then one line per row";
    EXPECT_EQ(lines[0], "Nombre,Fecha,Momento,Importe,Numero,Activo");
    // As the window shows it: dates and decimals in the program's language.
    EXPECT_EQ(lines[1], "\"Peña, \"\"la\"\" <b>&\",04/03/2026,04/03/2026 05:06,\"1.234,5\",41,1");
    // Row 122 has NULL Fecha, Momento, Importe and Activo, so those fields are empty; "Fila 119"
    // has no comma and stays unquoted.
    EXPECT_EQ(lines[122], "Fila 119,,,,119,");
}

// A grid wider than a page (the contacts list shows some thirty columns) prints at a
// readable width across further pages: pdftotext finds every caption and every cell whole.
TEST_F(ExportPeerTest, AWideGridPrintsItsColumnsWholeAcrossPages) {
    GridTable wide;
    wide.title = QStringLiteral("Contactos");
    constexpr int kColumns = 30, kRows = 5;
    // Two-digit captions Columna00 to Columna29 keep one caption from being found inside another,
    // as Columna1 would be inside Columna10.
    for (int c = 0; c < kColumns; ++c) wide.columns.push_back({QStringLiteral("Columna%1").arg(c, 2, 10, QChar(u'0'))});
    for (int r = 0; r < kRows; ++r) {
        std::vector<GridTable::Cell> cells;
        for (int c = 0; c < kColumns; ++c) {
            // Each cell holds its row and padded column, such as valor3x07, with the same text and
            // value.
            const QString text = QStringLiteral("valor%1x%2").arg(r).arg(c, 2, 10, QChar(u'0'));
            cells.push_back({text, text});
        }
        wide.rows.push_back(cells);
    }
    const QString pdf = dir.filePath("wide.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // The report's page setup is applied before painting, as for a real print.
    SetUpGridReportPrinter(printer);
    // A fixed print time keeps the output independent of the clock.
    PaintGridReport(wide, printer, QDateTime(QDate(2026, 12, 12), QTime(9, 30)));
    const ProgramResult info = runProgram("pdfinfo", {pdf});
    const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(info.out);
    ASSERT_TRUE(pages.hasMatch()) << info.out.toStdString();
    EXPECT_GE(pages.captured(1).toInt(), 2);
    // At most 6 pages for 30 columns; one page per column would need 30 or more.
    EXPECT_LE(pages.captured(1).toInt(), 6) << "columns at their own width, not one per page";
    // -layout keeps words on their printed lines, and "-" sends the text to standard output.
    const ProgramResult text = runProgram("pdftotext", {"-layout", pdf, "-"});
    ASSERT_EQ(text.exitCode, 0);
    for (int c = 0; c < kColumns; ++c) {
        EXPECT_TRUE(text.out.contains(QStringLiteral("Columna%1").arg(c, 2, 10, QChar(u'0')))) << c;
        for (int r = 0; r < kRows; ++r)
            EXPECT_TRUE(text.out.contains(QStringLiteral("valor%1x%2").arg(r).arg(c, 2, 10, QChar(u'0')))) << r << "," << c;
    }
}

// The report on A4 landscape pages, every row readable by pdftotext: printed straight to
// a PDF printer, and exported by the print preview's "Exportar".
TEST_F(ExportPeerTest, ReportPrintsEveryRowOnA4Landscape) {
    const QDateTime printedAt(QDate(2026, 12, 12), QTime(9, 30));
    // One painter serves both the direct print and the preview, so the two PDFs should carry the
    // same content.
    const PaintDocument paint = [&](QPrinter& printer) { PaintGridReport(table, printer, printedAt); };
    const QString printed = dir.filePath("printed.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printed);
    SetUpGridReportPrinter(printer);
    paint(printer);
    const QString exported = dir.filePath("exported.pdf");
    // This printer is not set to PDF output; the preview paints through it, and ExportPdf writes
    // the file.
    QPrinter screen(QPrinter::HighResolution);
    SetUpGridReportPrinter(screen);
    TBrimdxfmPreviewWdxBar preview(screen, paint);
    QString error;
    ASSERT_TRUE(preview.ExportPdf(exported, error)) << error.toStdString();

    for (const QString& pdf : {printed, exported}) {
        SCOPED_TRACE(pdf.toStdString());
        const ProgramResult info = runProgram("pdfinfo", {pdf});
        ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
        const QRegularExpressionMatch size =
            QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+) pts \\(A4\\)").match(info.out);
        ASSERT_TRUE(size.hasMatch()) << info.out.toStdString();
        EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble());   // landscape
        const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(info.out);
        // 122 rows on landscape pages need at least three pages.
        EXPECT_GE(pages.captured(1).toInt(), 3);
        const ProgramResult text = runProgram("pdftotext", {"-layout", pdf, "-"});
        ASSERT_EQ(text.exitCode, 0);
        for (int i = 0; i < 120; ++i)
            EXPECT_TRUE(text.out.contains(QStringLiteral("Fila %1").arg(i, 3, 10, QChar(u'0')))) << i;
        EXPECT_TRUE(text.out.contains("José"));
        EXPECT_TRUE(text.out.contains("Contactos"));
        // Finds the footer "1 / N" with N the page count pdfinfo gave; \s* allows the spacing
        // pdftotext may put in.
        EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("1\\s*/\\s*%1").arg(pages.captured(1)))));
        EXPECT_TRUE(text.out.contains("09:30"));
    }
}

namespace {

// The preview's "Exportar" button, clicked: a name typed without an extension is written as
// a PDF file that pdftotext reads; on a disk that fills up the user's file stays as it was
// and the message says why.
TEST_F(ExportPeerTest, PreviewExportNamesThePdfAndKeepsTheOldFileOnAFullDisk) {
    QPrinter screen(QPrinter::HighResolution);
    SetUpGridReportPrinter(screen);
    const QDateTime printedAt(QDate(2026, 12, 12), QTime(9, 30));
    // The same fixed time as the report test, painting the fixture's 122-row table.
    TBrimdxfmPreviewWdxBar preview(screen, [&](QPrinter& printer) { PaintGridReport(table, printer, printedAt); });
    preview.show();
    QStringList shown, details;
    // Instead of showing a box, the responder records each message's text and details and answers
    // OK.
    const MessageDlgResponder previousMessages = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        shown << request.text;
        details << request.details;
        return int(mrOk);
    });
    QString typed = dir.filePath("informe");
    // The save dialog returns whatever typed holds when it is asked, so changing typed below
    // changes the second click's answer.
    const FileDialogResponder previousFiles = SetFileDialogResponder([&](const FileDialogRequest&) { return typed; });
    auto* exportar = preview.findChild<QToolButton*>("dxBarLargeButtonExportarButton");
    ASSERT_NE(exportar, nullptr);
    QTest::mouseClick(exportar, Qt::LeftButton);
    const QString pdf = dir.filePath("informe.pdf");
    // No file under the bare name: the export added .pdf itself.
    EXPECT_FALSE(QFile::exists(typed));
    const ProgramResult text = runProgram("pdftotext", {"-layout", pdf, "-"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains("Fila 119"));
    // A successful export shows no message.
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();

    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Keeps the first export's bytes to compare once the second export has failed.
    const QByteArray before = file.readAll();
    file.close();
    typed = pdf;   // the dialog itself asked about replacing it
    {
        // Only the second click runs inside this block.
        FullDisk disk(4096);
        QTest::mouseClick(exportar, Qt::LeftButton);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte the same: the failed write did not touch the existing file.
    EXPECT_EQ(file.readAll(), before);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("No se puede escribir el archivo.")) << shown[0].toStdString();
    // The user's message states the cause in the program's language. The system's own wording is
    // kept out of it and appears in the details after the path.
    EXPECT_TRUE(shown[0].contains("El disco está lleno.")) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains("No space left on device")) << shown[0].toStdString();
    EXPECT_EQ(details[0], pdf + ": No space left on device");
    // Puts the previous responders back so later tests get their own dialogs.
    SetFileDialogResponder(previousFiles);
    SetMessageDlgResponder(previousMessages);
}

}  // namespace
