#include "platform/richtext/RtfCellDelegate.h"

#include "platform/richtext/RtfDocumentAdaptor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCache>
#include <QPainter>
#include <QTextDocument>

namespace {

constexpr int kMargin = 2;
constexpr int kFallbackWidth = 300;   // a column not laid out yet

// Keyed by the bytes themselves: a hash collision must never show another note.
QTextDocument* documentOf(const QByteArray& rtf) {
    static QCache<QByteArray, QTextDocument> cache(200);
    if (QTextDocument* known = cache.object(rtf)) return known;
    auto* document = new QTextDocument;
    document->setDocumentMargin(kMargin);
    rtf::RtfDocumentAdaptor::loadRtf(rtf, *document);
    cache.insert(rtf, document);
    return document;
}

}  // namespace

void RtfCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    QTextDocument* document = documentOf(index.data(Qt::EditRole).toByteArray());
    document->setTextWidth(option.rect.width());
    painter->save();
    painter->translate(option.rect.topLeft());
    const QRect visible(QPoint(0, 0), option.rect.size());
    painter->setClipRect(visible);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = visible;
    // Text keeps its own colours; uncoloured text follows the selection like other cells.
    context.palette.setColor(QPalette::Text, option.palette.color(option.state & QStyle::State_Selected
                                                                      ? QPalette::HighlightedText
                                                                      : QPalette::Text));
    document->documentLayout()->draw(painter, context);
    painter->restore();
}

QSize RtfCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QTextDocument* document = documentOf(index.data(Qt::EditRole).toByteArray());
    document->setTextWidth(option.rect.width() > 0 ? option.rect.width() : kFallbackWidth);
    return QSize(int(document->idealWidth()), int(document->size().height()) + 1);
}
