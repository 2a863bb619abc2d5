#pragma once
// A look-up: the field holds a key, the box shows the name that belongs to it in a list
// read from a dataset (key field, shown field). A key with no name in the list shows
// empty; choosing a name writes its key.
#include "platform/editors/DataEditor.h"

class QComboBox;

class DbLookupComboBox : public DataEditor {
    Q_OBJECT
public:
    explicit DbLookupComboBox(QWidget* parent = nullptr);
    // Reads the list from the rows `list` shows now (its filter applies).
    void LoadList(Dataset* list, const QString& keyField, const QString& listField);
    QVariant EditValue() const override;
    QComboBox* ComboBox() const { return combo_; }

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;

private:
    QComboBox* combo_;
};
