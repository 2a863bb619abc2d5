#pragma once
// The print preview's styles: every print command asks for a preview of what it draws,
// and the window of the style registered last shows it. The main window registers its
// own style ("MyPreview") at construction and takes it away when it closes.
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// Draws the document on a printer (every page).
using PaintDocument = std::function<void(QPrinter& printer)>;
// What a print command hands the preview: the kind of printout (the page set-up the user
// chooses is kept for it), how it draws, and the program's own page for it.
struct PrintRequest {
    QString kind;
    PaintDocument paint;
    std::function<void(QPrinter&)> setUpPrinter;
};
// Makes and shows the preview window (modal) of a document.
using PreviewWindowMaker = std::function<void(const PrintRequest& request)>;

void RegisterPreviewStyle(const QString& name, PreviewWindowMaker maker);
void UnregisterPreviewStyle(const QString& name);
QString CurrentPreviewStyle();          // the last registered; empty when none
// Shows the preview through the current style; false when no style is registered.
bool ShowPrintPreview(const PrintRequest& request);
