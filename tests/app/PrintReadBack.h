#pragma once
// What a print command put on paper, as poppler reads it back: the command opens the print
// preview, its "Exportar" button is clicked as a person does and the PDF is named in the
// file dialog; pdftotext then gives the page's text and each word's box, in points.
#include "records/UnitBrimdxfmPreviewWdxBar.h"
#include "shell/FileDialogs.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <vector>

struct PrintedWord {
    QString text;
    double top = 0;      // points from the page's top
    double height = 0;   // points
};

struct Printed {
    QString text;   // the layout pdftotext reads, every page
    std::vector<PrintedWord> words;
    double pageWidth = 0;   // points
    bool exported = false;

    double heightOf(const QString& word) const {
        for (const PrintedWord& w : words)
            if (w.text == word) return w.height;
        return 0;
    }
};

inline QString PopplerOutput(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), arguments);
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The text and the words' boxes of a PDF, as pdftotext reads them.
inline Printed ReadBackPdf(const QString& pdf) {
    Printed printed;
    printed.text = PopplerOutput({QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    const QString boxes = PopplerOutput({QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\""));
    printed.pageWidth = page.match(boxes).captured(1).toDouble();
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto match = word.globalMatch(boxes); match.hasNext();) {
        const auto m = match.next();
        QString text = m.captured(3);
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&")).replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        printed.words.push_back({text, m.captured(1).toDouble(), m.captured(2).toDouble() - m.captured(1).toDouble()});
    }
    return printed;
}

// Runs `print` and, in the preview it opens, clicks the visible button of the action
// `button` picks, as a person does; then closes the preview. False when none opened.
inline bool ClickInPreview(const std::function<void()>& print,
                           const std::function<QAction*(TBrimdxfmPreviewWdxBar&)>& button) {
    bool clicked = false;
    TBrimdxfmPreviewWdxBar::RegisterStyle();
    QTimer person;
    person.callOnTimeout([&] {
        auto* preview = qobject_cast<TBrimdxfmPreviewWdxBar*>(QApplication::activeModalWidget());
        if (!preview || clicked) return;
        clicked = true;
        for (QToolButton* shown : preview->findChildren<QToolButton*>())
            if (shown->defaultAction() == button(*preview) && shown->isVisible()) QTest::mouseClick(shown, Qt::LeftButton);
        preview->reject();
    });
    person.start(10);
    print();
    person.stop();
    TBrimdxfmPreviewWdxBar::UnregisterStyle();
    return clicked;
}

inline Printed PrintThroughPreview(const std::function<void()>& print, const QString& pdf) {
    const FileDialogResponder previous = SetFileDialogResponder([&](const FileDialogRequest&) { return pdf; });
    const bool exported =
        ClickInPreview(print, [](TBrimdxfmPreviewWdxBar& preview) { return preview.dxBarLargeButtonExportar; });
    SetFileDialogResponder(previous);
    Printed printed = ReadBackPdf(pdf);
    printed.exported = exported;
    return printed;
}
