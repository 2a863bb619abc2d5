#include "platform/editors/DbLookupComboBox.h"

#include "platform/data/Dataset.h"

#include <QComboBox>

DbLookupComboBox::DbLookupComboBox(QWidget* parent) : DataEditor(parent), combo_(new QComboBox(this)) {
    SetControl(combo_);
    combo_->setEditable(false);
    connect(combo_, &QComboBox::activated, this, [this] {
        shown_ = combo_->currentData();
        Changed();
    });
}

void DbLookupComboBox::SetListSource(Dataset* list, const QString& keyField, const QString& listField) {
    list_ = list;
    keyField_ = keyField;
    listField_ = listField;
    for (auto signal : {&Dataset::afterOpen, &Dataset::rowsChanged, &Dataset::afterClose})
        connect(list, signal, this, &DbLookupComboBox::FillList);
    FillList();
}

// The rows are read by index so the list's cursor, which other windows may follow, stays put.
void DbLookupComboBox::FillList() {
    combo_->clear();
    if (!list_ || !list_->isOpen()) return;
    const Field* key = list_->findField(keyField_);
    const Field* shown = list_->findField(listField_);
    if (!key || !shown) return;
    int keyIndex = -1, shownIndex = -1;
    for (int i = 0; i < list_->fieldCount(); ++i) {
        if (list_->field(i) == key) keyIndex = i;
        if (list_->field(i) == shown) shownIndex = i;
    }
    for (int row = 0; row < list_->recordCount(); ++row)
        combo_->addItem(list_->valueAt(row, shownIndex).toString(), list_->valueAt(row, keyIndex));
    combo_->setCurrentIndex(shown_.isValid() ? combo_->findData(shown_) : -1);
}

QVariant DbLookupComboBox::EditValue() const { return shown_; }

void DbLookupComboBox::ShowValue(const QVariant& value) {
    shown_ = value;
    combo_->setCurrentIndex(value.isValid() ? combo_->findData(value) : -1);
}

void DbLookupComboBox::ApplyReadOnly(bool readOnly) { combo_->setEnabled(!readOnly); }
