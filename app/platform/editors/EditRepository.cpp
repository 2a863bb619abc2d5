/*
 * Maps each edit repository item name to a kind of editor and, for number items, a display format.
 * It builds the matching DataEditor for forms, writes the text a grid cell shows, and acts as the
 * grid delegate. In the grid, the delegate opens light Qt cell editors rather than DataEditors and
 * moves values between them and the model. kItems is the one table every lookup goes through.
 */
#include "platform/editors/EditRepository.h"

#include "shell/StoredColor.h"
#include "platform/data/SqliteFunctions.h"
#include "platform/editors/ColumnTextLimit.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DisplayFormat.h"
#include "platform/editors/ListBoxKeys.h"
#include "platform/editors/NumberLine.h"
#include "platform/editors/TypedDate.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/grid/OpenCellEditors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>

namespace {

enum class Kind { Text, ButtonEdit, Number, Calculator, Date, Link, Mail, ComboBox, Memo, Image, CheckBox, CheckBoxImg,
                  RichEdit, MemoPopup, RtfPopup, Blob, Color };

struct ItemSpec {
    const char* name;
    Kind kind;
    // Only Number and Calculator entries are read for this, and RepositoryDisplayText calls it
    // without a null check, so those entries must give a format.
    QString (*format)(double);     // numbers only
};

QString noDecimals(double value) { return FormatFixed(value, 0); }

// The order here is the order RepositoryItemNames returns. A repeated name would be found only at
// its first entry.
constexpr ItemSpec kItems[] = {
    {"brimFloat", Kind::Number, FormatPlain},
    {"brimDate", Kind::Date, nullptr},
    {"brimCalcMoney", Kind::Calculator, FormatCalc},
    {"brimText", Kind::Text, nullptr},
    {"brimButtonEdit", Kind::ButtonEdit, nullptr},
    {"brimInt", Kind::Number, noDecimals},
    {"brimPercent2d", Kind::Number, FormatPercent},
    {"brimMoney", Kind::Number, FormatMoney},
    {"brimMoneyTotal", Kind::Number, FormatMoney},
    {"brimLink", Kind::Link, nullptr},
    {"brimMail", Kind::Mail, nullptr},
    {"brimComboBox", Kind::ComboBox, nullptr},
    {"brimMemo", Kind::Memo, nullptr},
    {"brimImage", Kind::Image, nullptr},
    {"brimCheckBox", Kind::CheckBox, nullptr},
    {"brimRTF", Kind::RichEdit, nullptr},
    {"brimMemoPopup", Kind::MemoPopup, nullptr},
    {"brimRTFPopup", Kind::RtfPopup, nullptr},
    {"brimBlob", Kind::Blob, nullptr},
    {"brimCheckBoxImg", Kind::CheckBoxImg, nullptr},
    {"brimColorBox", Kind::Color, nullptr},
};

// The comparison is exact and case-sensitive. An unknown name gives null, and callers treat that
// as no repository item.
const ItemSpec* findItem(const QString& name) {
    for (const ItemSpec& item : kItems)
        if (name == QLatin1String(item.name)) return &item;
    return nullptr;
}

bool holdsNumbers(const QString& name) {
    const ItemSpec* item = findItem(name);
    return item && (item->kind == Kind::Number || item->kind == Kind::Calculator);
}

}  // namespace

QStringList RepositoryItemNames() {
    QStringList names;
    for (const ItemSpec& item : kItems) names << QString::fromLatin1(item.name);
    return names;
}

bool IsRepositoryItem(const QString& item) { return findItem(item) != nullptr; }

DataEditor* CreateRepositoryEditor(const QString& name, QWidget* parent) {
    const ItemSpec* item = findItem(name);
    // An unknown name creates nothing, so no editor ever exists without a repository item
    // property.
    if (!item) return nullptr;
    DataEditor* editor = nullptr;
    // Every Kind has a case, so editor is never null once the switch ends.
    switch (item->kind) {
    case Kind::Text: editor = new DbTextEdit(parent); break;
    case Kind::ButtonEdit: editor = new DbButtonEdit(parent); break;
    case Kind::Number: editor = new DbNumberEdit(item->format, false, parent); break;
    case Kind::Calculator: editor = new DbNumberEdit(item->format, true, parent); break;
    case Kind::Date: editor = new DbDateEdit(parent); break;
    case Kind::Link: editor = new DbHyperLinkEdit(false, parent); break;
    case Kind::Mail: editor = new DbHyperLinkEdit(true, parent); break;
    case Kind::ComboBox: editor = new DbComboBox(parent); break;
    case Kind::Memo: editor = new DbMemo(parent); break;
    case Kind::Image: editor = new DbImage(parent); break;
    case Kind::CheckBox: editor = new DbCheckBox(parent); break;
    case Kind::CheckBoxImg:
        // brimCheckBoxImg is the same check box editor made read-only.
        editor = new DbCheckBox(parent);
        editor->SetReadOnly(true);
        break;
    case Kind::RichEdit: editor = new DbRichEdit(parent); break;
    case Kind::MemoPopup:
    case Kind::Blob: editor = new DbPopupEdit(DbPopupEdit::Content::PlainText, parent); break;
    case Kind::RtfPopup: editor = new DbPopupEdit(DbPopupEdit::Content::RichText, parent); break;
    case Kind::Color: editor = new DbColorBox(parent); break;
    }
    editor->setProperty("repositoryItem", name);
    return editor;
}

QString RepositoryDisplayText(const QString& name, const QVariant& value) {
    const ItemSpec* item = findItem(name);
    // An invalid value shows as an empty string. A valid value under an unknown item shows its
    // plain text.
    if (!value.isValid() || !item) return value.isValid() ? value.toString() : QString();
    switch (item->kind) {
    case Kind::Number:
    case Kind::Calculator: {
        bool ok = false;
        const double number = value.toDouble(&ok);
        // A value that does not convert to a number, such as the text "abc", shows empty and does
        // not show as zero.
        return ok ? item->format(number) : QString();
    }
    case Kind::Date: {
        const QLocale locale = collationLocale();   // as the grid writes its own dates
        return locale.toString(value.toDate(), ShownDateFormat(locale));
    }
    case Kind::CheckBox:
    case Kind::CheckBoxImg:
    case Kind::Image:
    case Kind::Color: return {};
    // The cell shows eight spaces whatever the rich text holds, so its content never appears in
    // the grid.
    case Kind::RtfPopup: return QString(8, u' ');          // the text stays hidden
    case Kind::MemoPopup:
    // Only the first line shows: "first\nsecond" gives "first".
    case Kind::Blob: return value.toString().section(u'\n', 0, 0);
    default: return value.toString();
    }
}

// --- grid delegate ----------------------------------------------------------------------

RepositoryDelegate::RepositoryDelegate(const QString& item, QObject* parent) : QStyledItemDelegate(parent), item_(item) {}

QString RepositoryDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    // The shown text is set in initStyleOption, which is where the item's formatting comes from.
    return QStyledItemDelegate::displayText(value, locale);
}

void RepositoryDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const ItemSpec* item = findItem(item_);
    // Check boxes keep the base option, so their check state draws as usual.
    if (!item || item->kind == Kind::CheckBox || item->kind == Kind::CheckBoxImg) return;
    // The text is built from the EditRole value, the raw field value, and not from the model's
    // display text.
    option->text = RepositoryDisplayText(item_, index.data(Qt::EditRole));
    // Only plain number items align right. Calculator cells keep the default alignment.
    if (item->kind == Kind::Number) option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    if (item->kind == Kind::Link || item->kind == Kind::Mail) option->palette.setColor(QPalette::Text, ColorFromStored(kLinkColor));
}

QWidget* RepositoryDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ItemSpec* item = findItem(item_);
    // A delegate for an unknown item edits like brimText.
    const Kind kind = item ? item->kind : Kind::Text;
    switch (kind) {
    case Kind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);   // only the listed values
        TypeToChoose(*combo);
        // The listed values come from items_, and the box cannot be typed into, so only those
        // values can be chosen.
        combo->addItems(items_);
        return combo;
    }
    case Kind::Date: {
        return new TypedDateEdit(TypedDateEdit::Shows::Date, parent);
    }
    case Kind::Number:
    case Kind::Calculator: return CreateNumberCellEditor(parent);
    case Kind::Memo:
    case Kind::MemoPopup:
    case Kind::Blob: {
        auto* memo = new QPlainTextEdit(parent);
        memo->setTabChangesFocus(true);
        return memo;
    }
    case Kind::CheckBox:
    case Kind::CheckBoxImg:
    case Kind::Image:
    // No editor opens for these cells.
    case Kind::Color: return nullptr;   // check boxes toggle in the cell itself
    default: {
        // A text-like item still gets the number editor when the cell's column holds numbers.
        if (CellHoldsNumbers(index)) return CreateNumberCellEditor(parent);
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        ColumnTextLimit::HoldCellEditor(editor, index);
        return editor;
    }
    }
}

void RepositoryDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant value = index.data(Qt::EditRole);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The stored value is matched by its text. A value not in the list, or a NULL value,
        // leaves nothing selected.
        combo->setCurrentIndex(value.isValid() ? combo->findText(value.toString()) : -1);
    } else if (auto* date = qobject_cast<TypedDateEdit*>(editor)) {
        date->SetValue(value);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        memo->setPlainText(value.toString());
    } else if (auto* line = qobject_cast<QLineEdit*>(editor); line && (holdsNumbers(item_) || CellHoldsNumbers(index))) {
        ShowNumberInCell(*line, value);
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(value.isValid() ? value.toString() : QString());
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void RepositoryDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    QVariant value;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // With no item chosen, the cell keeps its value.
        if (combo->currentIndex() < 0) return;   // nothing chosen: the cell keeps its value
        value = combo->currentText();
    } else if (auto* date = qobject_cast<TypedDateEdit*>(editor)) {
        if (!date->Commit()) {   // refused with a message: the cell keeps its value
            OpenCellEditors::MarkRefused(editor);
            return;
        }
        value = date->Value();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        // An emptied memo or line leaves value invalid, so the cell is set to NULL and not to an
        // empty string.
        if (!memo->toPlainText().isEmpty()) value = memo->toPlainText();
    } else if (auto* line = qobject_cast<QLineEdit*>(editor); line && (holdsNumbers(item_) || CellHoldsNumbers(index))) {
        // TakeNumberFromCell returning false leaves the cell untouched.
        if (!TakeNumberFromCell(*line, index, value)) return;
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        if (!line->text().isEmpty()) value = line->text();
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // An unchanged value writes nothing and skips the validator.
    if (value == index.data(Qt::EditRole)) return;
    // A value the validator refuses marks the editor as refused and is not written.
    if (validator_ && !validator_(value)) {
        OpenCellEditors::MarkRefused(editor);
        return;
    }
    model->setData(index, value, Qt::EditRole);
}

void RepositoryDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    // Memo editors grow to at least 250 pixels wide and exactly 100 pixels high, so they extend
    // past a small cell.
    if (qobject_cast<QPlainTextEdit*>(editor)) editor->resize(std::max(editor->width(), 250), 100);   // a memo pop-up
}
