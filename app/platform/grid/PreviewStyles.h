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
// Makes and shows the preview window (modal) of a document, with its printer set up by
// `setUpPrinter`.
using PreviewWindowMaker = std::function<void(const PaintDocument& paint, const std::function<void(QPrinter&)>& setUpPrinter)>;

void RegisterPreviewStyle(const QString& name, PreviewWindowMaker maker);
void UnregisterPreviewStyle(const QString& name);
QString CurrentPreviewStyle();          // the last registered; empty when none
// Shows the preview through the current style; false when no style is registered.
bool ShowPrintPreview(const PaintDocument& paint, const std::function<void(QPrinter&)>& setUpPrinter);
