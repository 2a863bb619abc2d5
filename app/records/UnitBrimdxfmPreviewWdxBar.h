#pragma once
// The print preview: a ribbon window over the pages of a document, opening maximized
// at 100 % without margin lines or status bar. Its ribbon prints at once or through
// the print dialog, exports to PDF, zooms in and out by 10 %, to 100 %, to the whole
// page and to the page width, turns the pages, and opens the page setup ("Diseñar..."),
// which is kept for the next printout of the same kind. Without a printer, printing says
// so and offers the PDF export.
// Esc closes it. Every print command reaches it through the preview style "MyPreview",
// which the main window registers.
#include "platform/grid/PreviewStyles.h"

#include <QDialog>

#include <memory>

class QAction;
class QPrintPreviewWidget;
class QPrinter;
class Ribbon;

namespace Ui {
class BrimdxfmPreviewWdxBar;
}

class TBrimdxfmPreviewWdxBar : public QDialog {
    Q_OBJECT
public:
    // `printer` is set up by the caller and outlives the window.
    TBrimdxfmPreviewWdxBar(QPrinter& printer, PaintDocument paint, QWidget* owner = nullptr);
    ~TBrimdxfmPreviewWdxBar() override;

    static const QString StyleName;          // "MyPreview"
    static void RegisterStyle();             // makes this window the preview of every print command
    static void UnregisterStyle();

    QPrintPreviewWidget* Preview = nullptr;
    Ribbon* dxRibbon1 = nullptr;
    QAction* dxBarLargeButtonImprimir = nullptr;
    QAction* dxBarLargeButtonOpcionesImpresion = nullptr;
    QAction* dxBarLargeButtonExportar = nullptr;
    QAction* dxBarLargeButtonZoomReducir = nullptr;
    QAction* dxBarLargeButtonZoomAmpliar = nullptr;
    QAction* dxBarLargeButtonZoom100 = nullptr;
    QAction* dxBarLargeButtonAjustarPagina = nullptr;
    QAction* dxBarLargeButtonAnchoPagina = nullptr;
    QAction* dxBarLargeButtonPaginaAnterior = nullptr;
    QAction* dxBarLargeButtonPaginaSiguiente = nullptr;
    QAction* dxBarLargeButtonDisenar = nullptr;

    // The page set-up the user chooses here is kept for printouts of `kind` in the data
    // folder `dataPath`, and the one chosen before for them is taken at once.
    void KeepPageSetupAs(const QString& kind, const QString& dataPath);

    int ZoomPercent() const;
    // The document replaces `fileName` as a PDF file, whole; false, with the reason in
    // `error` and the old file as it was, when it cannot be written.
    bool ExportPdf(const QString& fileName, QString& error);

    virtual void FormShow();
    virtual void dxBarLargeButtonZoomReducirClick();
    virtual void dxBarLargeButtonZoomAmpliarClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QAction* addButton(const char* name, const char* caption);
    void buildRibbon();
    void keepPageSetup();
    bool printerOrPdf();
    std::unique_ptr<Ui::BrimdxfmPreviewWdxBar> ui_;
    QPrinter& printer_;
    PaintDocument paint_;
    QString caption_;
    bool shown_ = false;
    QString pageSetupKind_, pageSetupFolder_;
};
