/*
 * Builds two drop-downs on the given buttons and holds the current colour. The scheme menu
 * re-reads ColorSchemes from the gallery button's palette and, through SelectScheme, refills the
 * gallery's theme row and its five variant rows. The standard row is built once, and moreColors
 * appends custom swatches. Every swatch click closes the gallery and goes through SetColor, the
 * only place that updates color_, the button's picture and ColorChanged. Swatch squares are one
 * font line high, so the gallery scales with the application font.
 */
#include "platform/web/ColorPickerController.h"

#include "platform/web/ColorSchemes.h"
#include "platform/web/HtmlColors.h"

#include <QApplication>
#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

const QColor kFrame(128, 128, 128);

// The frame is drawn to size - 1 so the outline stays inside the picture: for size 16 it runs
// along pixels 0 and 15.
QPixmap Square(const QColor& colour, int size) {
    QPixmap picture(size, size);
    picture.fill(colour);
    QPainter painter(&picture);
    painter.setPen(kFrame);
    painter.drawRect(0, 0, size - 1, size - 1);
    return picture;
}

// No outer margin, so the grids line up with each other and with the headers in the panel's
// column.
QGridLayout* Grid(int spacing) {
    auto* grid = new QGridLayout;
    grid->setSpacing(spacing);
    grid->setContentsMargins(0, 0, 0, 0);
    return grid;
}

// Deletes each item and the widget it holds, so refilling a grid leaves no old swatch behind;
// takeAt(0) returns null once the grid is empty, which ends the loop.
void Clear(QGridLayout* grid) {
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// The scheme's picture in the scheme list: colours 3 to 10 side by side.
QPixmap SchemeStrip(const ColorScheme& scheme, int cell) {
    // Eight squares with one transparent pixel after each: a cell of 16 gives a picture 136 by 16.
    QPixmap picture(8 * (cell + 1), cell);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    for (int i = 2; i < 10; ++i) painter.drawPixmap((i - 2) * (cell + 1), 0, Square(scheme.colours[i], cell));
    return picture;
}

// The scheme button's picture: colours 3 to 6 in the four quadrants.
QIcon SchemeIcon(const ColorScheme& scheme) {
    QIcon icon;
    // Both sizes go into one icon so the button can use whichever fits; half is 8 or 16.
    for (int size : {16, 32}) {
        QPixmap picture(size, size);
        QPainter painter(&picture);
        const int half = size / 2;
        painter.fillRect(0, 0, half, half, scheme.colours[2]);
        painter.fillRect(half, 0, half, half, scheme.colours[3]);
        painter.fillRect(0, half, half, half, scheme.colours[4]);
        painter.fillRect(half, half, half, half, scheme.colours[5]);
        painter.setPen(kFrame);
        painter.drawRect(0, 0, size - 1, size - 1);
        // The painter is ended before the picture is handed to the icon, so the icon gets the
        // finished drawing.
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

}  // namespace

// The controller is a child of the gallery button and is deleted with it. cellSize_ is set before
// any swatch or strip is made, since both are sized by it.
TColorPickerController::TColorPickerController(QToolButton* galleryButton, QToolButton* schemeButton,
                                               const std::function<QString(const QString&)>& translate)
    : QObject(galleryButton), galleryButton_(galleryButton), schemeButton_(schemeButton),
      cellSize_(QFontMetrics(QApplication::font()).height()) {
    // Default dialog, replaceable through SetColorDialog: QColorDialog returns an invalid colour
    // on cancel, which becomes no colour.
    colorDialog_ = [galleryButton](const QColor& current) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(current, galleryButton->window());
        if (!chosen.isValid()) return std::nullopt;
        return chosen;
    };

    // Each scheme item captures its index; SelectScheme looks that index up in a newly resolved
    // list, which has the same order.
    schemes_ = new QMenu(schemeButton);
    schemes_->setObjectName(schemeButton->objectName() + QStringLiteral("Menu"));
    schemeButton->setMenu(schemes_);
    schemeButton->setPopupMode(QToolButton::InstantPopup);
    const auto schemes = ColorSchemes(galleryButton->palette());
    for (int i = 0; i < schemes.size(); ++i) {
        QAction* item = schemes_->addAction(QIcon(SchemeStrip(schemes[i], cellSize_)), translate(schemes[i].name));
        connect(item, &QAction::triggered, this, [this, i] { SelectScheme(i); });
    }
    schemes_->setStyleSheet(QStringLiteral("QMenu::icon { padding-left: 4px; }"));

    gallery_ = new QMenu(galleryButton);
    gallery_->setObjectName(galleryButton->objectName() + QStringLiteral("Menu"));
    galleryButton->setMenu(gallery_);
    galleryButton->setPopupMode(QToolButton::MenuButtonPopup);
    // The headers and grids sit in one panel shown through a widget action, above the menu's
    // single ordinary command.
    auto* panel = new QWidget(gallery_);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(4);
    const auto header = [&](const char* spanish) {
        auto* label = new QLabel(translate(QString::fromUtf8(spanish)), panel);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        column->addWidget(label);
        return label;
    };
    header("Colores del tema");
    themeGrid_ = Grid(2);
    column->addLayout(themeGrid_);
    // Variant rows touch vertically but keep the two-pixel column gap, so each variant column
    // stands under its theme colour.
    variantGrid_ = Grid(0);
    variantGrid_->setHorizontalSpacing(2);
    column->addLayout(variantGrid_);
    header("Colores estándar");
    auto* standardGrid = Grid(2);
    column->addLayout(standardGrid);
    const auto standard = StandardColors();
    for (int i = 0; i < 10; ++i) addSwatch(standardGrid, 0, i, standard[i], ColorCaption(standard[i]));
    // Hidden until moreColors adds the first custom colour.
    customHeader_ = header("Colores personalizados");
    customHeader_->hide();
    customGrid_ = Grid(2);
    column->addLayout(customGrid_);
    auto* panelAction = new QWidgetAction(gallery_);
    panelAction->setDefaultWidget(panel);
    gallery_->addAction(panelAction);
    QAction* more = gallery_->addAction(translate(QStringLiteral("&Más colores...")));
    more->setObjectName(QStringLiteral("dxBarButtonMasColores"));
    connect(more, &QAction::triggered, this, &TColorPickerController::moreColors);

    // Fills the theme and variant grids and the scheme icon; no colour is set here, so Color()
    // stays invalid until SetColor runs.
    SelectScheme(0);
}

// The button is four pixels larger than its square. The caption goes into its text, which the
// icon-only style does not draw, and the colour into the "colour" property. The grid's addWidget
// gives the button its parent.
QToolButton* TColorPickerController::addSwatch(QGridLayout* grid, int row, int column, const QColor& colour,
                                               const QString& caption) {
    auto* swatch = new QToolButton;
    swatch->setAutoRaise(true);
    swatch->setIcon(QIcon(Square(colour, cellSize_)));
    swatch->setIconSize({cellSize_, cellSize_});
    swatch->setFixedSize(cellSize_ + 4, cellSize_ + 4);
    swatch->setToolButtonStyle(Qt::ToolButtonIconOnly);
    swatch->setText(caption);
    swatch->setProperty("colour", colour);
    // The colour is captured by value, so each swatch keeps its own colour when other grids are
    // rebuilt.
    connect(swatch, &QToolButton::clicked, this, [this, colour] {
        gallery_->close();
        SetColor(colour);
    });
    grid->addWidget(swatch, row, column);
    return swatch;
}

// Schemes are resolved again from the current palette, so the palette-based colours follow it. An
// out-of-range index is ignored and leaves the grids as they are.
void TColorPickerController::SelectScheme(int index) {
    const auto schemes = ColorSchemes(galleryButton_->palette());
    if (index < 0 || index >= schemes.size()) return;
    const ColorScheme& scheme = schemes[index];
    Clear(themeGrid_);
    Clear(variantGrid_);
    for (int i = 0; i < 10; ++i) {
        addSwatch(themeGrid_, 0, i, scheme.colours[i], scheme.captions[i]);
        const auto variants = ColorVariants(scheme.colours[i]);
        for (int row = 0; row < 5; ++row) addSwatch(variantGrid_, row, i, variants[row], ColorCaption(variants[row]));
    }
    schemeButton_->setIcon(SchemeIcon(scheme));
}

// Only rgb() values are compared. The first call, made while color_ is still invalid, always goes
// through.
void TColorPickerController::SetColor(const QColor& colour) {
    if (color_.isValid() && colour.rgb() == color_.rgb()) return;
    color_ = colour;
    // 16 pixels at 96 DPI, scaled by the logical DPI: 144 DPI gives 24.
    const int size = 16 * galleryButton_->logicalDpiX() / 96;
    galleryButton_->setIcon(QIcon(Square(colour, size)));
    if (ColorChanged) ColorChanged(*this);
}

void TColorPickerController::moreColors() {
    const std::optional<QColor> chosen = colorDialog_(color_);
    if (!chosen) return;
    customHeader_->show();
    // The position comes from the count before the append, ten to a row: with 11 custom colours
    // already, the twelfth goes to row 1, column 1. A colour already in the list is added again.
    addSwatch(customGrid_, int(customColors_.size()) / 10, int(customColors_.size()) % 10, *chosen,
              ColorCaption(*chosen));
    customColors_.append(*chosen);
    // Runs after the swatch is added, so a colour equal to the current one still gets a swatch,
    // although ColorChanged is not called.
    SetColor(*chosen);
}
