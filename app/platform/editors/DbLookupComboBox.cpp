#include "platform/editors/DbLookupComboBox.h"

#include "platform/data/Dataset.h"
#include "platform/editors/ListBoxKeys.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <utility>

DbLookupComboBox::DbLookupComboBox(QWidget* parent) : DataEditor(parent), combo_(new QComboBox(this)) {
    SetControl(combo_);
    combo_->setEditable(false);
    TypeToChoose(*combo_);
    connect(combo_, &QComboBox::activated, this, [this] {
        shown_ = combo_->currentData();
        Changed();
    });
}

void DbLookupComboBox::SetListSource(Dataset* list, const QString& keyField, const QString& listField) {
    if (list_) disconnect(list_, nullptr, this, nullptr);
    list_ = list;
    keyField_ = keyField;
    listField_ = listField;
    if (list)
        for (auto signal : {&Dataset::afterOpen, &Dataset::rowsChanged, &Dataset::afterClose})
            connect(list, signal, this, &DbLookupComboBox::RefreshList);
    RefreshList();
}

// The rows are read by index so the list's cursor, which other windows may follow, stays put.
void DbLookupComboBox::RefreshList() {
    combo_->clear();
    unlistedItem_ = -1;
    if (list_ && list_->isOpen()) {
        const Field* key = list_->findField(keyField_);
        const Field* shown = list_->findField(listField_);
        if (key && shown)
            for (int row = 0; row < list_->recordCount(); ++row)
                combo_->addItem(list_->valueAt(row, shown->index()).toString(), list_->valueAt(row, key->index()));
    }
    SelectShown();
}

QVariant DbLookupComboBox::EditValue() const { return shown_; }

void DbLookupComboBox::ShowValue(const QVariant& value) {
    shown_ = value;
    SelectShown();
}

// Keys compare by their text: a key read as a whole number of one width and stored in
// another still finds its row.
void DbLookupComboBox::SelectShown() {
    const QSignalBlocker quiet(combo_);
    if (unlistedItem_ >= 0) combo_->removeItem(std::exchange(unlistedItem_, -1));
    int index = -1;
    if (shown_.isValid() && !shown_.isNull())
        for (int i = 0; i < combo_->count() && index < 0; ++i)
            if (combo_->itemData(i).toString() == shown_.toString()) index = i;
    // A box the user cannot type in names a key missing from its list as an item of its own.
    if (const QString named = index < 0 && keyText_ && !combo_->isEditable() ? keyText_(shown_) : QString();
        !named.isEmpty()) {
        combo_->addItem(named, shown_);
        index = unlistedItem_ = combo_->count() - 1;
    }
    combo_->setCurrentIndex(index);
    if (index < 0 && keyText_ && combo_->isEditable()) combo_->setEditText(keyText_(shown_));
}

void DbLookupComboBox::ApplyReadOnly(bool readOnly) { combo_->setEnabled(!readOnly); }
