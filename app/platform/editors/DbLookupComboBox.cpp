#include "platform/editors/DbLookupComboBox.h"

#include "platform/data/Dataset.h"

#include <QComboBox>

DbLookupComboBox::DbLookupComboBox(QWidget* parent) : DataEditor(parent), combo_(new QComboBox(this)) {
    SetControl(combo_);
    combo_->setEditable(false);
    connect(combo_, &QComboBox::activated, this, [this] { Changed(); });
}

void DbLookupComboBox::SetListSource(Dataset* list, const QString& keyField, const QString& listField) {
    list_ = list;
    keyField_ = keyField;
    listField_ = listField;
    RefreshList();
}

void DbLookupComboBox::RefreshList() {
    combo_->clear();
    if (list_ && list_->isOpen()) {
        const int key = list_->findField(keyField_) ? list_->findField(keyField_)->index() : -1;
        const int shown = list_->findField(listField_) ? list_->findField(listField_)->index() : -1;
        if (key >= 0 && shown >= 0)
            for (int row = 0; row < list_->recordCount(); ++row)
                combo_->addItem(list_->valueAt(row, shown).toString(), list_->valueAt(row, key));
    }
    ShowValue(shown_);
}

QVariant DbLookupComboBox::EditValue() const { return combo_->currentIndex() < 0 ? QVariant() : combo_->currentData(); }

// Keys compare by their text: a key read as a whole number of one width and stored in
// another still finds its row.
void DbLookupComboBox::ShowValue(const QVariant& value) {
    shown_ = value;
    int index = -1;
    if (value.isValid() && !value.isNull())
        for (int i = 0; i < combo_->count() && index < 0; ++i)
            if (combo_->itemData(i).toString() == value.toString()) index = i;
    combo_->setCurrentIndex(index);
}

void DbLookupComboBox::ApplyReadOnly(bool readOnly) { combo_->setEnabled(!readOnly); }
