#pragma once
// The composer's command interface to the HTML document in its editor view. Every call runs a
// script in the application's own world (the document's scripts stay off) and waits for the
// answer while processing events, at most 20 seconds; a view without a loaded document, or a
// wait that runs out, gives the empty answer (false, "", nothing done).
#include <QString>
#include <QVariant>

class QWebEngineView;
class QWidget;

// An editor view: its own off-the-record profile, page scripts off, and every document it
// loads in design mode.
QWebEngineView* CreateEditorView(QWidget* parent);

// Loads the text as the document (base "file:///", so absolute local pictures show); a text
// without "utf-8" first gets the UTF-8 META tag. Waits until it is loaded and editable.
bool SetBrowserHtml(QWebEngineView* view, const QString& html);
QString GetBrowserHtml(QWebEngineView* view);   // the document's markup; "" without one

void ExecDocumentCommand(QWebEngineView* view, const QString& command, bool showUi,
                         const QString& value);
bool QueryDocumentCommandState(QWebEngineView* view, const QString& command);
QString QueryDocumentCommandValue(QWebEngineView* view, const QString& command);

// Replaces the selection by the fragment; false when the document has no text selection.
bool InsertHtmlAtSelection(QWebEngineView* view, const QString& html);

// Runs a script in the application world and returns its value, or an invalid value when
// there is no document or the answer does not come in time.
QVariant RunDocumentScript(QWebEngineView* view, const QString& script);
