/*
 * Wraps the platform style through QProxyStyle. styleHint reports a zero widget animation duration
 * and passes every other hint on. drawPrimitive paints both the form check indicator and the
 * item-view check indicator with DrawCheckBox and hands every other element to the base style.
 * DrawCheckBox draws a rounded square, then a tick or a partial-state block, in colours taken from
 * the palette's Base and Text roles.
 */
#include "platform/shell/ProgramStyle.h"

#include "platform/shell/SkinPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

#include <algorithm>

namespace {

// Draws in a square whose side is the option rect's shorter side, centred in that rect; a 16×20
// rect gives a 15×15 box. Disabled boxes take their colours from the Disabled colour group.
void DrawCheckBox(const QStyleOption& option, QPainter& painter) {
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled;
    const QColor face = option.palette.color(group, QPalette::Base);
    const QColor ink = option.palette.color(group, QPalette::Text);
    const int side = std::min(option.rect.width(), option.rect.height());
    QRectF box(0, 0, side - 1, side - 1);
    box.moveCenter(QRectF(option.rect).center());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MixedColour(face, ink, 0.6), 1));
    // A sunken (pressed) box is filled with a different face/ink mix than the frame instead of the
    // plain face.
    painter.setBrush(option.state & QStyle::State_Sunken ? MixedColour(face, ink, 0.15) : face);
    painter.drawRoundedRect(box, 2, 2);
    if (option.state & QStyle::State_On) {
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.28);
        // The tick's stroke widens with the box, at a seventh of its side but never under 1.5: a
        // side of 14 gives 2.0, and a side of 7 gives 1.5.
        painter.setPen(QPen(ink, std::max(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else if (option.state & QStyle::State_NoChange) {
        painter.fillRect(box.adjusted(box.width() * 0.25, box.height() * 0.25, -box.width() * 0.25, -box.height() * 0.25),
                         MixedColour(face, ink, 0.6));
    }
    painter.restore();
}

}  // namespace

ProgramStyle::ProgramStyle(const QString& baseStyleName) : QProxyStyle(baseStyleName) {}

int ProgramStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* data) const {
    return hint == SH_Widget_Animation_Duration ? 0 : QProxyStyle::styleHint(hint, option, widget, data);
}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    // The custom drawing is used only when both the option and the painter are given; otherwise
    // the base style handles the call.
    if ((element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) && option && painter) {
        DrawCheckBox(*option, *painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
