// Prints the program's guide, written as plain text, to the PDF an installation carries as
// Ayuda.pdf. In the text, "# " starts a chapter, "## " a section, "- " an item of a list, and
// a blank line ends a paragraph; everything else is running text, in UTF-8.
// Usage: make_help_pdf <guide.txt> <Ayuda.pdf>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>

#include <cstdio>

namespace {

// The guide as HTML, which QTextDocument lays out on A4 pages.
QString GuideHtml(const QString& text) {
    QString html = QStringLiteral("<html><body>");
    QString paragraph;
    bool inList = false;
    const auto endParagraph = [&] {
        if (!paragraph.isEmpty()) html += QStringLiteral("<p>") + paragraph.toHtmlEscaped() + QStringLiteral("</p>");
        paragraph.clear();
    };
    const auto endList = [&] {
        if (inList) html += QStringLiteral("</ul>");
        inList = false;
    };
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            endParagraph();
            endList();
        } else if (line.startsWith(QLatin1String("## "))) {
            endParagraph();
            endList();
            html += QStringLiteral("<h2>") + line.mid(3).toHtmlEscaped() + QStringLiteral("</h2>");
        } else if (line.startsWith(QLatin1String("# "))) {
            endParagraph();
            endList();
            html += QStringLiteral("<h1>") + line.mid(2).toHtmlEscaped() + QStringLiteral("</h1>");
        } else if (line.startsWith(QLatin1String("- "))) {
            endParagraph();
            if (!inList) html += QStringLiteral("<ul>");
            inList = true;
            html += QStringLiteral("<li>") + line.mid(2).toHtmlEscaped() + QStringLiteral("</li>");
        } else {
            paragraph += (paragraph.isEmpty() ? QString() : QStringLiteral(" ")) + line;
        }
    }
    endParagraph();
    endList();
    return html + QStringLiteral("</body></html>");
}

}  // namespace

int main(int argc, char** argv) {
    // Made during the build, where no screen may be.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_help_pdf <guide.txt> <Ayuda.pdf>\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(source.errorString()));
        return 1;
    }
    QTextDocument guide;
    guide.setDefaultFont(QFont(QStringLiteral("sans-serif"), 11));
    guide.setHtml(GuideHtml(QString::fromUtf8(source.readAll())));
    const QString target = QString::fromLocal8Bit(argv[2]);
    {
        QPdfWriter pdf(target);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        pdf.setTitle(QStringLiteral("Plandora: Ayuda"));
        pdf.setCreator(QStringLiteral("Plandora"));
        guide.print(&pdf);
    }
    if (QFile(target).size() == 0) {
        std::fprintf(stderr, "%s: nothing was written\n", argv[2]);
        return 1;
    }
    return 0;
}
