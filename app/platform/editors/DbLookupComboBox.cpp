#include "platform/editors/DbLookupComboBox.h"

#include "platform/data/Dataset.h"

#include <QComboBox>

DbLookupComboBox::DbLookupComboBox(QWidget* parent) : DataEditor(parent), combo_(new QComboBox(this)) {
    SetControl(combo_);
    connect(combo_, &QComboBox::activated, this, [this] { Changed(); });
}

void DbLookupComboBox::LoadList(Dataset* list, const QString& keyField, const QString& listField) {
    const QVariant shown = EditValue();
    combo_->clear();
    if (list && list->isOpen())
        for (bool more = list->first(); more; more = list->next())
            combo_->addItem(list->value(listField).toString(), list->value(keyField));
    ShowValue(BoundField() ? BoundField()->value() : shown);
}

QVariant DbLookupComboBox::EditValue() const {
    return combo_->currentIndex() < 0 ? QVariant() : combo_->currentData();
}

void DbLookupComboBox::ShowValue(const QVariant& value) {
    int index = -1;
    if (value.isValid() && !value.isNull())
        for (int i = 0; i < combo_->count() && index < 0; ++i)
            if (combo_->itemData(i).toString() == value.toString()) index = i;
    combo_->setCurrentIndex(index);
}

void DbLookupComboBox::ApplyReadOnly(bool readOnly) { combo_->setEnabled(!readOnly); }
