/*
 * Hosts the print preview of every print command: `RegisterStyle` installs a callback that builds
 * a high-resolution printer, lets the request set it up, and runs this dialog modally over it. The
 * constructor builds the ribbon, then the `QPrintPreviewWidget`, which asks `paint_` to draw onto
 * the printer whenever it repaints or prints. Each ribbon action drives that widget or the shared
 * `printer_`: printing, the print and page setup dialogs, PDF export, zoom and page turning.
 * `KeepPageSetupAs` sets the kind and folder that `keepPageSetup` later writes the printer's
 * layout to, and `FormShow` runs once, on the first show.
 */
#include "records/UnitBrimdxfmPreviewWdxBar.h"

#include "shell/FileDialogs.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "records/PdfOutput.h"
#include "platform/grid/PageSetups.h"
#include "platform/shell/CommandIcons.h"
#include "platform/shell/MaximizedWindow.h"
#include "platform/shell/Ribbon.h"
#include "ui_BrimdxfmPreviewWdxBar.h"

#include <QAction>
#include <QGraphicsView>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>

namespace {

// Zoom in and out move the factor by this much, and zooming out never goes below it.
constexpr double kZoomStep = 0.10;

}  // namespace

const QString TBrimdxfmPreviewWdxBar::StyleName = QStringLiteral("MyPreview");

void TBrimdxfmPreviewWdxBar::RegisterStyle() {
    RegisterPreviewStyle(StyleName, [](const PrintRequest& request) {
        QPrinter printer(QPrinter::HighResolution);
        if (request.setUpPrinter) request.setUpPrinter(printer);
        // Declared after `printer`, the window is destroyed first, so its `printer_` reference
        // stays valid for its whole life.
        TBrimdxfmPreviewWdxBar window(printer, request.paint);
        // Without a main window or a kind, `pageSetupKind_` stays empty and `keepPageSetup` stores
        // nothing.
        if (FormMain && !request.kind.isEmpty()) window.KeepPageSetupAs(request.kind, FormMain->DataPath);
        window.exec();
    });
}

void TBrimdxfmPreviewWdxBar::UnregisterStyle() { UnregisterPreviewStyle(StyleName); }

TBrimdxfmPreviewWdxBar::TBrimdxfmPreviewWdxBar(QPrinter& printer, PaintDocument paint, QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::BrimdxfmPreviewWdxBar>()), printer_(printer), paint_(std::move(paint)) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("BrimdxfmPreviewWdxBar"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    FillScreenWhenMaximized(this);
    buildRibbon();
    // Built after the ribbon: the ribbon's handlers read `Preview` only when triggered, by which
    // time it exists.
    Preview = new QPrintPreviewWidget(&printer_, this);
    Preview->setObjectName(QStringLiteral("Preview"));
    // This runs on each repaint of the preview and again on `Preview->print()`, so one paint
    // routine serves both screen and printer.
    connect(Preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* target) {
        if (paint_) paint_(*target);
    });
    ui_->verticalLayout->addWidget(dxRibbon1);
    ui_->verticalLayout->addWidget(Preview, 1);
    // Translation comes before `caption_` is read, so the kept caption is the translated one.
    if (FormMain) FormMain->TranslateForm(this);
    else setWindowTitle(translate(windowTitle()));
    // `caption_` is handed to the PDF export and restored as the title in `FormShow`.
    caption_ = windowTitle();
    setToolTip(caption_);
}

TBrimdxfmPreviewWdxBar::~TBrimdxfmPreviewWdxBar() = default;

QAction* TBrimdxfmPreviewWdxBar::addButton(const char* name, const char* caption) {
    // The name serves both as the icon's key and as the action's object name.
    auto* action = new QAction(CommandIcon(QString::fromLatin1(name)), QString::fromUtf8(caption), this);
    action->setObjectName(QString::fromLatin1(name));
    addAction(action);
    return action;
}

void TBrimdxfmPreviewWdxBar::buildRibbon() {
    dxRibbon1 = new Ribbon(this);
    dxRibbon1->setObjectName(QStringLiteral("dxRibbon1"));
    RibbonTab* inicio = dxRibbon1->AddTab(QStringLiteral("dxRibbon1Tab1"), QStringLiteral("Inicio"));

    RibbonGroup* imprimir = inicio->AddGroup(QStringLiteral("dxBarImprimir"), QStringLiteral("Imprimir"));
    dxBarLargeButtonImprimir = addButton("dxBarLargeButtonImprimir", "Imprimir");
    dxBarLargeButtonOpcionesImpresion =
        addButton("dxBarLargeButtonOpcionesImpresion", "Opciones de impresión");
    dxBarLargeButtonExportar = addButton("dxBarLargeButtonExportar", "Exportar");
    for (QAction* a : {dxBarLargeButtonImprimir, dxBarLargeButtonOpcionesImpresion, dxBarLargeButtonExportar})
        imprimir->AddAction(a);

    RibbonGroup* zoom = inicio->AddGroup(QStringLiteral("dxBarZoom"), QStringLiteral("Zoom "));
    dxBarLargeButtonZoomReducir = addButton("dxBarLargeButtonZoomReducir", "Reducir");
    dxBarLargeButtonZoomAmpliar = addButton("dxBarLargeButtonZoomAmpliar", "Ampliar");
    dxBarLargeButtonZoom100 = addButton("dxBarLargeButtonZoom100", "100%");
    dxBarLargeButtonAjustarPagina = addButton("dxBarLargeButtonAjustarPagina", "Ajustar página");
    dxBarLargeButtonAnchoPagina = addButton("dxBarLargeButtonAnchoPagina", "Ancho de página");
    for (QAction* a : {dxBarLargeButtonZoomReducir, dxBarLargeButtonZoomAmpliar, dxBarLargeButtonZoom100,
                       dxBarLargeButtonAjustarPagina, dxBarLargeButtonAnchoPagina})
        zoom->AddAction(a);

    RibbonGroup* pages = inicio->AddGroup(QStringLiteral("dxBarVistaPrevia"), QStringLiteral("Vista previa"));
    dxBarLargeButtonPaginaAnterior = addButton("dxBarLargeButtonPaginaAnterior", "Página anterior");
    dxBarLargeButtonPaginaSiguiente = addButton("dxBarLargeButtonPaginaSiguiente", "Página siguiente");
    pages->AddAction(dxBarLargeButtonPaginaAnterior);
    pages->AddAction(dxBarLargeButtonPaginaSiguiente);

    RibbonGroup* setUp = inicio->AddGroup(QStringLiteral("dxBarConfigurar"), QStringLiteral("Configurar"));
    dxBarLargeButtonDisenar = addButton("dxBarLargeButtonDisenar", "Diseñar...");
    setUp->AddAction(dxBarLargeButtonDisenar);

    connect(dxBarLargeButtonImprimir, &QAction::triggered, this, [this] {
        // Without a printer this returns false, possibly after starting the PDF export instead.
        if (!printerOrPdf()) return;
        Preview->print();
        FinishPrintToFile(printer_, paint_);
    });
    connect(dxBarLargeButtonOpcionesImpresion, &QAction::triggered, this, [this] {
        if (!printerOrPdf()) return;
        QPrintDialog dialog(&printer_, this);
        if (dialog.exec() != QDialog::Accepted) return;
        // Only a layout the user accepted is stored for the kind.
        keepPageSetup();
        Preview->print();
        FinishPrintToFile(printer_, paint_);
    });
    connect(dxBarLargeButtonExportar, &QAction::triggered, this,
            [this] { ExportPdfAsked(this, paint_, printer_.pageLayout(), caption_); });
    connect(dxBarLargeButtonZoomReducir, &QAction::triggered, this, [this] { dxBarLargeButtonZoomReducirClick(); });
    connect(dxBarLargeButtonZoomAmpliar, &QAction::triggered, this, [this] { dxBarLargeButtonZoomAmpliarClick(); });
    connect(dxBarLargeButtonZoom100, &QAction::triggered, this, [this] {
        Preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
        Preview->setZoomFactor(1.0);
    });
    connect(dxBarLargeButtonAjustarPagina, &QAction::triggered, this, [this] { Preview->fitInView(); });
    connect(dxBarLargeButtonAnchoPagina, &QAction::triggered, this, [this] { Preview->fitToWidth(); });
    // Qt ignores page numbers outside the document, so at the first or last page this step does
    // nothing.
    connect(dxBarLargeButtonPaginaAnterior, &QAction::triggered, this,
            [this] { Preview->setCurrentPage(Preview->currentPage() - 1); });
    connect(dxBarLargeButtonPaginaSiguiente, &QAction::triggered, this,
            [this] { Preview->setCurrentPage(Preview->currentPage() + 1); });
    // The report has no designer of its own: its page (paper, orientation, margins) is set up here.
    connect(dxBarLargeButtonDisenar, &QAction::triggered, this, [this] {
        QPageSetupDialog dialog(&printer_, this);
        if (dialog.exec() != QDialog::Accepted) return;
        keepPageSetup();
        // The new paper or margins reach the pages only through this repaint, which calls `paint_`
        // again.
        Preview->updatePreview();
    });
}

void TBrimdxfmPreviewWdxBar::KeepPageSetupAs(const QString& kind, const QString& dataPath) {
    pageSetupKind_ = kind;
    pageSetupFolder_ = dataPath;
    // The pages are repainted only when `Apply` returns true; otherwise the caller's setup stands.
    if (PageSetups::OfDataFolder(dataPath).Apply(kind, printer_)) Preview->updatePreview();
}

void TBrimdxfmPreviewWdxBar::keepPageSetup() {
    QString error;
    const PageSetups setups = PageSetups::OfDataFolder(pageSetupFolder_);
    // A failed write is reported with the setups file's path and the reason, and the printer keeps
    // the new layout anyway.
    if (!pageSetupKind_.isEmpty() && !setups.Keep(pageSetupKind_, printer_.pageLayout(), error))
        ShowFileNotWritten(setups.File(), error);
}

// Without a printer the pages would go nowhere: the user is told, and may take the PDF
// export instead. True when there is a printer to print on.
bool TBrimdxfmPreviewWdxBar::printerOrPdf() {
    if (PrinterAvailable()) return true;
    if (OfferPdfWithoutPrinter()) dxBarLargeButtonExportar->trigger();
    return false;
}

// Rounds to the nearest percent: a factor of 0.996 gives 99.6 + 0.5 = 100.1, so 100.
int TBrimdxfmPreviewWdxBar::ZoomPercent() const { return int(Preview->zoomFactor() * 100.0 + 0.5); }

void TBrimdxfmPreviewWdxBar::dxBarLargeButtonZoomReducirClick() {
    Preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    // Clamped at one step: from 0.15 the next factor is max(0.10, 0.05) = 0.10, not 0.05.
    Preview->setZoomFactor(std::max(kZoomStep, Preview->zoomFactor() - kZoomStep));
}

void TBrimdxfmPreviewWdxBar::dxBarLargeButtonZoomAmpliarClick() {
    Preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    // Zooming in has no upper bound: each click adds 0.10 to the factor.
    Preview->setZoomFactor(Preview->zoomFactor() + kZoomStep);
}

bool TBrimdxfmPreviewWdxBar::ExportPdf(const QString& fileName, QString& error) {
    // The export uses the printer's current page layout, so a setup chosen in this window carries
    // into the PDF.
    return WritePdf(fileName, paint_, printer_.pageLayout(), caption_, error);
}

void TBrimdxfmPreviewWdxBar::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // `shown_` limits `FormShow` to the first show, so a later show does not reset the zoom or
    // scroll position.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Opens maximized at 100 %, under the translated caption.
void TBrimdxfmPreviewWdxBar::FormShow() {
    // Setting `CustomZoom` before the factor keeps a fit mode from overriding the 100 %.
    setWindowState(windowState() | Qt::WindowMaximized);
    Preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    Preview->setZoomFactor(1.0);
    // The zoom keeps the middle of the page in view; a reader starts at its top left.
    if (auto* pages = Preview->findChild<QGraphicsView*>()) {
        pages->horizontalScrollBar()->setValue(pages->horizontalScrollBar()->minimum());
        pages->verticalScrollBar()->setValue(pages->verticalScrollBar()->minimum());
    }
    // Restores the caption kept by the constructor as the window's title.
    setWindowTitle(caption_);
}
