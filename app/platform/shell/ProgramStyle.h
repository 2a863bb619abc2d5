#pragma once
// The style every window of the program draws with: the platform's own style, with two
// changes. Nothing is animated: the main window's layout animates its parts whenever the
// style gives animations a duration, and a skin applied while such an animation is
// ending restyles a widget that is already gone. And check boxes, in forms and in grid
// cells, are framed and ticked in the palette's text colour, so they stand out on a
// skin's dark cells as on light ones (the platform style darkens the window colour for
// the frame, which vanishes on a dark base).
#include <QProxyStyle>

class ProgramStyle : public QProxyStyle {
public:
    explicit ProgramStyle(const QString& baseStyleName);

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};
