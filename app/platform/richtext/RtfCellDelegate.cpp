#include "platform/richtext/RtfCellDelegate.h"

#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCache>
#include <QImage>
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

// Uncoloured text takes the palette's text or selected-text colour, whichever stands out
// from the background the style actually drew: style sheets and inactive windows draw a
// selected row in colours the option's palette does not name, on which white vanishes.
void RtfCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QImage drawn((option.rect.size() * ratio), QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(option.palette.color(QPalette::Base));
    {
        QPainter onImage(&drawn);
        onImage.translate(-option.rect.topLeft());
        style->drawControl(QStyle::CE_ItemViewItem, &background, &onImage, widget);
    }
    painter->drawImage(option.rect.topLeft(), drawn);

    QTextDocument* document = documentOf(index.data(Qt::EditRole));
    document->setTextWidth(option.rect.width());
    painter->save();
    painter->translate(option.rect.topLeft());
    const QRect visible(QPoint(0, 0), option.rect.size());
    painter->setClipRect(visible);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = visible;
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : !(option.state & QStyle::State_Active) ? QPalette::Inactive
                                                                                : QPalette::Active;
    const int under = drawn.isNull() ? qGray(option.palette.color(group, QPalette::Base).rgb())
                                     : qGray(drawn.pixel(drawn.width() / 2, drawn.height() / 2));
    QColor text = option.palette.color(group, QPalette::Text);
    const QColor selected = option.palette.color(group, QPalette::HighlightedText);
    if (option.state & QStyle::State_Selected && std::abs(qGray(selected.rgb()) - under) > std::abs(qGray(text.rgb()) - under))
        text = selected;
    context.palette.setColor(QPalette::Text, text);
    document->documentLayout()->draw(painter, context);
    painter->restore();
}

QSize RtfCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QTextDocument* document = documentOf(index.data(Qt::EditRole));
    document->setTextWidth(option.rect.width() > 0 ? option.rect.width() : kFallbackWidth);
    return QSize(int(document->idealWidth()), int(document->size().height()) + 1);
}
