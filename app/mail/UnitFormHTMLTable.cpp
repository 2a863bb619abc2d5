/*
 * Backs the table dialog. For a new table, accepted() builds the markup from the spin boxes, text
 * fields and colour boxes when "Aceptar" is clicked. For an existing table, ShowProperties loads
 * its attributes and Properties reads them back. The colour boxes hold colours in the stored
 * integer form, converted from and to HTML colour text at each end.
 */
#include "mail/UnitFormHTMLTable.h"

#include "shell/StoredColor.h"
#include "platform/web/HtmlColors.h"
#include "ui_FormHTMLTable.h"

namespace {

// The colour boxes' edit value is the stored colour as a 64-bit integer.
QVariant Stored(const QColor& colour) { return qint64(StoredFromColor(colour)); }

QString HtmlColorOf(const DbColorBox* box) {
    const QVariant stored = box->EditValue();
    // An empty colour box gives an empty colour text.
    return stored.isValid() ? ColorToHtmlColor(ColorFromStored(stored.toLongLong())) : QString();
}

}  // namespace

TFormHTMLTable::TFormHTMLTable(QWidget* owner)
    : QDialog(owner), ui_(new Ui::TFormHTMLTable) {
    ui_->setupUi(this);
    setFixedSize(sizeHint());
    // The background starts white and the border grey, so a new table reads as a table.
    ui_->cxColorComboBoxBC->SetEditValue(Stored(Qt::white));
    ui_->cxColorComboBoxTC->SetEditValue(Stored(QColor(128, 128, 128)));
    // Aceptar goes through accepted(), so a new table's markup is built before the dialog closes;
    // Cancelar only rejects.
    connect(ui_->cxButtonAceptar, &QPushButton::clicked, this, &TFormHTMLTable::accepted);
    connect(ui_->cxButtonCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

TFormHTMLTable::~TFormHTMLTable() = default;

void TFormHTMLTable::ShowProperties(const TableProperties& properties) {
    existing_ = true;
    for (QSpinBox* box : {ui_->cxSpinEditRows, ui_->cxSpinEditCols}) {
        box->setEnabled(false);
        // With minimum 0 and value 0, the special text replaces the number, so the boxes look
        // blank.
        box->setSpecialValueText(QStringLiteral(" "));
        box->setMinimum(0);
        box->setValue(0);
    }
    ui_->cxEditWidth->setText(properties.width);
    ui_->cxEditHeight->setText(properties.height);
    ui_->cxSpinEditBorder->setValue(properties.border.toInt());
    ui_->cxSpinEditCellPad->setValue(properties.cellPadding.toInt());
    ui_->cxSpinEditCellSpa->setValue(properties.cellSpacing.toInt());
    const auto background = HtmlColorToColor(properties.bgColor);
    const auto border = HtmlColorToColor(properties.borderColor);
    hadBackground_ = background.has_value();
    hadBorder_ = border.has_value();
    if (background) ui_->cxColorComboBoxBC->SetEditValue(Stored(*background));
    if (border) ui_->cxColorComboBoxTC->SetEditValue(Stored(*border));
    // What the boxes show at this point, after any colour the table had, is what Properties()
    // compares against to detect a user's choice.
    shownBackground_ = ui_->cxColorComboBoxBC->EditValue();
    shownBorder_ = ui_->cxColorComboBoxTC->EditValue();
}

TableProperties TFormHTMLTable::Properties() const {
    TableProperties properties;
    properties.width = ui_->cxEditWidth->text();
    properties.height = ui_->cxEditHeight->text();
    properties.border = QString::number(ui_->cxSpinEditBorder->value());
    properties.cellPadding = QString::number(ui_->cxSpinEditCellPad->value());
    properties.cellSpacing = QString::number(ui_->cxSpinEditCellSpa->value());
    // A colour the table lacked, or held in a form the field cannot show, stays as it was
    // unless the user chose one.
    const auto* background = ui_->cxColorComboBoxBC;
    const auto* border = ui_->cxColorComboBoxTC;
    // A table without a bgcolor has hadBackground_ false while its box still shows white. Unless
    // the user picks another colour, bgColor is left empty.
    if (hadBackground_ || background->EditValue() != shownBackground_) properties.bgColor = HtmlColorOf(background);
    if (hadBorder_ || border->EditValue() != shownBorder_) properties.borderColor = HtmlColorOf(border);
    return properties;
}

void TFormHTMLTable::accepted() {
    if (!existing_)
        markup_ = BuildHTMLTableMarkup(ui_->cxSpinEditCols->value(), ui_->cxSpinEditRows->value(),
                                       ui_->cxSpinEditBorder->value(), ui_->cxSpinEditCellPad->value(),
                                       ui_->cxSpinEditCellSpa->value(), ui_->cxEditWidth->text(),
                                       ui_->cxEditHeight->text(), HtmlColorOf(ui_->cxColorComboBoxTC),
                                       HtmlColorOf(ui_->cxColorComboBoxBC));
    accept();
}
