// The print preview window, and the list window's print and export commands.
#include "app/records/RecordsFixture.h"

#include "shell/FileDialogs.h"
#include "records/UnitBrimdxfmPreviewWdxBar.h"
#include "platform/grid/GridReport.h"
#include "platform/shell/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/PrintReadBack.h"
#include "app/QtPrinters.h"

namespace {

using PreviewWindowTest = RecordsFixture;

}  // namespace

TEST_F(PreviewWindowTest, OpensMaximizedAtOneHundredAndZoomsInStepsOfTen) {
    QPrinter printer(QPrinter::HighResolution);
    SetUpGridReportPrinter(printer);
    int painted = 0;
    TBrimdxfmPreviewWdxBar window(printer, [&](QPrinter& target) {
        QPainter painter(&target);
        painter.drawText(100, 100, QStringLiteral("página"));
        ++painted;
    });
    window.show();
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(window.windowTitle(), "Vista preliminar");
    QStringList groups;
    for (RibbonGroup* group : window.dxRibbon1->Tabs().front()->Groups()) groups << group->Caption();
    EXPECT_EQ(groups, (QStringList{"Imprimir", "Zoom ", "Vista previa", "Configurar"}));
    // No application menu and no quick-access bar: no empty button or strip shows for them.
    EXPECT_TRUE(window.dxRibbon1->findChild<QToolButton*>("dxRibbonApplicationButton")->isHidden());
    EXPECT_TRUE(window.dxRibbon1->QuickAccess()->isHidden());
    EXPECT_EQ(window.ZoomPercent(), 100);
    // The page is read from its top left corner, not from its middle.
    QApplication::processEvents();
    auto* pages = window.Preview->findChild<QGraphicsView*>();
    ASSERT_NE(pages, nullptr);
    for (QScrollBar* bar : {pages->verticalScrollBar(), pages->horizontalScrollBar()})
        EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_GT(pages->verticalScrollBar()->maximum(), pages->verticalScrollBar()->minimum())
        << "a whole page at 100 % is taller than the window";
    const std::pair<QAction*, int> steps[] = {{window.dxBarLargeButtonZoomAmpliar, 110},
                                              {window.dxBarLargeButtonZoomAmpliar, 120},
                                              {window.dxBarLargeButtonZoomReducir, 110},
                                              {window.dxBarLargeButtonZoom100, 100}};
    for (const auto& [button, percent] : steps) {
        button->trigger();
        EXPECT_EQ(window.ZoomPercent(), percent) << button->objectName().toStdString();
    }
    QApplication::processEvents();
    EXPECT_GE(painted, 1);
    EXPECT_EQ(window.Preview->pageCount(), 1);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// The PDF's text is the text printed: a CJK font draws 月 and the radical ⽉ with one glyph,
// and a search for 山田 or 大阪 finds them only when the text layer names the ideographs.
TEST_F(PreviewWindowTest, AJapanesePrintoutIsReadBackAsTheCharactersPrinted) {
    ASSERT_TRUE(db.execute("INSERT INTO PAISES VALUES ('000001', '山田太郎 大阪 月日')"));
    OpenList("PAISES", "ID_PAISES");
    const Printed printed = PrintThroughPreview([&] { Run(list->ActionDxImprimir); }, dir.filePath("nihon.pdf"));
    ASSERT_TRUE(printed.exported);
    EXPECT_TRUE(printed.text.contains(QStringLiteral("山田太郎 大阪 月日"))) << printed.text.toStdString();
}

// "Imprimir" shows the grid's report in the registered preview; "Exportar" writes the
// format of the chosen filter.
TEST_F(PreviewWindowTest, ListWindowPrintsThroughThePreviewAndExports) {
    ASSERT_TRUE(db.execute("INSERT INTO PAISES VALUES ('000001', 'España'), ('000002', 'Francia')"));
    OpenList("PAISES", "ID_PAISES");
    TBrimdxfmPreviewWdxBar::RegisterStyle();
    EXPECT_EQ(CurrentPreviewStyle(), "MyPreview");
    int pages = 0;
    QString title;
    QTimer::singleShot(0, [&] {
        if (auto* preview = qobject_cast<TBrimdxfmPreviewWdxBar*>(QApplication::activeModalWidget())) {
            QApplication::processEvents();
            pages = preview->Preview->pageCount();
            title = preview->windowTitle();
            preview->reject();
        }
    });
    Run(list->ActionDxImprimir);
    TBrimdxfmPreviewWdxBar::UnregisterStyle();
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(title, "Vista preliminar");
    // Saved through the preview's export, the rows read back at a reading size.
    const Printed printed = PrintThroughPreview([&] { Run(list->ActionDxImprimir); }, dir.filePath("paises.pdf"));
    ASSERT_TRUE(printed.exported);
    EXPECT_TRUE(printed.text.contains("España")) << printed.text.toStdString();
    EXPECT_TRUE(printed.text.contains("Francia"));
    EXPECT_GT(printed.heightOf("Francia"), 4);
    for (const PrintedWord& word : printed.words) EXPECT_LT(word.height, 20) << word.text.toStdString();

    // The chosen filter gives the format of a bare name; a typed extension of another format wins.
    struct ExportCase {
        int filter;          // 0 .xls, 1 .html, 2 .txt, 3 .xml
        const char* typed;
        const char* written;
        const char* starts;
    };
    const ExportCase cases[] = {
        {0, "paises", "paises.xls", "\xD0\xCF\x11\xE0"},
        {1, "paises", "paises.html", "<!DOCTYPE html>"},
        {2, "lista", "lista.txt", "ID_PAISES,Nombre\r\n000001,España\r\n000002,Francia\r\n"},   // headers first
        {0, "lista.xml", "lista.xml", "<?xml"},
    };
    QString asked;
    const ExportCase* current = nullptr;
    const FileDialogResponder previousFiles = SetFileDialogResponder([&](const FileDialogRequest& request) {
        asked = request.filter;
        if (request.chosenFilter) *request.chosenFilter = asked.split(";;").value(current->filter);
        return dir.filePath(current->typed);
    });
    for (const ExportCase& c : cases) {
        current = &c;
        Run(list->ActionExportarGrid);
        QFile file(dir.filePath(c.written));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written;
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith(QByteArray(c.starts))) << c.written << ": " << bytes.left(60).toStdString();
    }
    EXPECT_EQ(asked, "MS Excel (.xls) (*.xls);;HTML (.html) (*.html);;Text (.txt) (*.txt);;XML (.xml) (*.xml)");
    SetFileDialogResponder(previousFiles);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}
