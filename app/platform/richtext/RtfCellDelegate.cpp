#include "platform/richtext/RtfCellDelegate.h"

#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCache>
#include <QPainter>
#include <QTextDocument>

namespace {

constexpr int kMargin = 2;
constexpr int kFallbackWidth = 300;   // a column not laid out yet

// Keyed by the content itself: a hash collision must never show another note. A text
// column holds its RTF with the characters beyond ASCII as themselves, a binary column the
// bytes of an RTF file, so the two are read apart.
QTextDocument* documentOf(const QVariant& value) {
    static QCache<QByteArray, QTextDocument> texts(200), files(200);
    const bool text = value.typeId() != QMetaType::QByteArray;
    QCache<QByteArray, QTextDocument>& cache = text ? texts : files;
    const QByteArray key = text ? value.toString().toUtf8() : value.toByteArray();
    if (QTextDocument* known = cache.object(key)) return known;
    auto* document = new QTextDocument;
    document->setDocumentMargin(kMargin);
    if (text) rtf::RtfDocumentAdaptor::load(rtf::RtfReader::read(value.toString()), *document);
    else rtf::RtfDocumentAdaptor::loadRtf(key, *document);
    cache.insert(key, document);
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

    QTextDocument* document = documentOf(index.data(Qt::EditRole));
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
    QTextDocument* document = documentOf(index.data(Qt::EditRole));
    document->setTextWidth(option.rect.width() > 0 ? option.rect.width() : kFallbackWidth);
    return QSize(int(document->idealWidth()), int(document->size().height()) + 1);
}
