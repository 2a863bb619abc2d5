#pragma once
// Whether a window's texts can be read: the window is drawn once (QWidget::grab) and each
// text is compared with what it is drawn on. A text's colour is the one its widget paints
// it with (the palette after the skin's style sheet is laid over it); its background is
// the most common colour of the widget's edge. Buttons, header sections and tabs draw
// with the sheet's state and sub-rules, so there the text is the pixel that stands out
// most from the background. WCAG's 3:1 for large text and controls is the floor.
#include <QImage>
#include <QRect>
#include <QString>

class QTableView;
class QWidget;
class QAbstractButton;

constexpr double kLegible = 3.0;

double Contrast(QRgb a, QRgb b);   // WCAG's contrast ratio, 1 to 21

class Drawn {
public:
    Drawn(QWidget& window, QString where);

    void Save(const QString& file) const;   // into <build>/screenshots, "-x<scale>" added above 1

    // What `area` of `widget` (its own coordinates) is drawn on: the most common colour of
    // its edge, where no text reaches and a gradient is one colour a side; of the whole
    // area where a widget paints itself and frames its parts with lines.
    enum class Sample { Edge, Whole };
    QRgb Background(const QWidget& widget, const QRect& area, Sample sample = Sample::Edge) const;

    // A text drawn in `foreground` over `area` of `widget`.
    void ExpectLegible(const QWidget& widget, const QRect& area, QRgb foreground, const QString& text,
                       Sample sample = Sample::Edge) const;
    // A text drawn by a state or sub-rule: the pixel farthest from the background is its ink.
    void ExpectInkLegible(const QWidget& widget, const QRect& area, const QString& text) const;
    // Every text the window shows through its widgets: labels, buttons, check boxes,
    // header sections, tabs, and the yes/no boxes of its grids.
    void ExpectTextsLegible() const;

private:
    void ExpectCheckBoxesShow(const QTableView& grid) const;
    static QRect TextArea(const QAbstractButton& button);
    QRect Pixels(const QWidget& widget, const QRect& area) const;

    QWidget& window_;
    QString where_;
    QImage image_;
};
