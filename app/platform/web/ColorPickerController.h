#pragma once
// A ribbon colour gallery: the drop-down of `galleryButton` offers the selected scheme's ten
// colours with five rows of their variants, the ten standard colours, the colours the user
// added through "&Más colores..." and that command itself; the drop-down of `schemeButton`
// chooses the scheme. Each colour is captioned by its HTML name or "$" and its hex value, a
// caption the gallery does not draw (it shows pictures only) and accessibility tools read out.
// The button shows the current colour. Setting a different colour, by a
// click or in code, calls ColorChanged; an equal colour does nothing.
#include <QColor>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QMenu;
class QToolButton;
class QWidget;

class TColorPickerController : public QObject {
    Q_OBJECT
public:
    // The colour dialog: the colour chosen, or none when the user cancelled.
    using ColorDialog = std::function<std::optional<QColor>(const QColor& current)>;

    TColorPickerController(QToolButton* galleryButton, QToolButton* schemeButton,
                           const std::function<QString(const QString&)>& translate);

    QColor Color() const { return color_; }
    void SetColor(const QColor& colour);
    void SetColorDialog(ColorDialog dialog) { colorDialog_ = std::move(dialog); }
    void SelectScheme(int index);
    int CustomColorCount() const { return int(customColors_.size()); }

    std::function<void(TColorPickerController&)> ColorChanged;

    QMenu* Gallery() const { return gallery_; }
    QMenu* Schemes() const { return schemes_; }

private:
    QToolButton* addSwatch(QGridLayout* grid, int row, int column, const QColor& colour, const QString& caption);
    void moreColors();

    QToolButton* galleryButton_;
    QToolButton* schemeButton_;
    QMenu* gallery_;
    QMenu* schemes_;
    QGridLayout* themeGrid_;
    QGridLayout* variantGrid_;
    QGridLayout* customGrid_;
    QLabel* customHeader_;
    QList<QColor> customColors_;
    QColor color_;
    ColorDialog colorDialog_;
    int cellSize_;
};
