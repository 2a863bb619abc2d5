#include "records/PdfTextJournal.h"

#include <QPaintEngine>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextItem>

namespace {

// A paint engine that keeps the text runs it is given and draws nothing; the pages begin and
// end on the printer's own engine, whose metrics the document is laid out by.
class TextRunJournal : public QPaintEngine {
public:
    TextRunJournal(QPaintEngine& pages, QStringList& runs) : QPaintEngine(AllFeatures), pages_(pages), runs_(runs) {}
    bool begin(QPaintDevice* device) override { return pages_.begin(device); }
    bool end() override { return pages_.end(); }
    void drawTextItem(const QPointF&, const QTextItem& text) override { runs_ << text.text(); }
    // Nothing else is drawn (the base class's drawing calls its other overloads in a circle).
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    Type type() const override { return pages_.type(); }

private:
    QPaintEngine& pages_;
    QStringList& runs_;
};

// A printer whose pages are the source printer's and whose drawing goes to the journal.
class JournalPrinter : public QPrinter {
public:
    JournalPrinter(QPrinter& source, QStringList& runs)
        : QPrinter(QPrinter::HighResolution), journal_(*source.paintEngine(), runs) {
        setEngines(source.printEngine(), &journal_);
    }

private:
    TextRunJournal journal_;
};

}  // namespace

QStringList DrawnTextRuns(const PaintDocument& paint, const QPageLayout& layout, int resolution) {
    QStringList runs;
    QTemporaryDir folder;
    if (!paint || !folder.isValid()) return runs;
    QPrinter pages(QPrinter::HighResolution);
    pages.setOutputFormat(QPrinter::PdfFormat);
    pages.setOutputFileName(folder.filePath(QStringLiteral("texto.pdf")));
    pages.setResolution(resolution);
    pages.setPageLayout(layout);
    JournalPrinter journal(pages, runs);
    paint(journal);
    return runs;
}
