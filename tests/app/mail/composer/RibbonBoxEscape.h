#pragma once
// The composer's ribbon boxes (font, size) as a person uses them while writing: the caret at
// the end of the text, the box's list opened with a click and closed with Esc, then a
// sentence typed. All of it lands in the document.
#include "app/TypingAfterCommand.h"
#include "mail/UnitHTMLMain.h"
#include "platform/web/DocumentCommands.h"

#include <QWebEngineView>

inline void EscapeEveryRibbonBoxThenType(TFormHTMLMain& composer) {
    QWebEngineView* view = composer.CppWebBrowser1;
    const QList<QComboBox*> boxes = BarBoxes(composer);
    ASSERT_GE(boxes.size(), 2) << "a font box and a size box at least";
    for (QComboBox* box : boxes) {
        const std::string name = box->objectName().toStdString();
        ASSERT_TRUE(SetBrowserHtml(view, QStringLiteral("<html><body><div>Hallo</div></body></html>")));
        view->setFocus();
        RunDocumentScript(view, QStringLiteral(
            "{ const r = document.createRange(); r.selectNodeContents(document.body); r.collapse(false);"
            "  const s = getSelection(); s.removeAllRanges(); s.addRange(r); }"));
        OpenListThenEscape(*box);
        TypeOnKeyboard(QLatin1Char(' ') + kTypedSentence);
        // Every key in the text, none in the box (which follows the caret's font on its own).
        const QString whole = QStringLiteral("Hallo ") + kTypedSentence;
        const auto text = [&] { return RunDocumentScript(view, QStringLiteral("document.body.innerText")).toString(); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return text().trimmed() == whole; }, 20000)) << name << ": " << text().toStdString();
    }
}
