#pragma once
// A look-up: the field holds a key of another dataset; the editor lists that dataset's
// rows by one of their columns and writes the chosen row's key. A key the list lacks
// shows empty. The list is read again with SetListSource or RefreshList (after the
// list dataset reopened).
#include "platform/editors/DataEditor.h"

class QComboBox;

class DbLookupComboBox : public DataEditor {
    Q_OBJECT
public:
    explicit DbLookupComboBox(QWidget* parent = nullptr);
    void SetListSource(Dataset* list, const QString& keyField, const QString& listField);
    void RefreshList();
    QVariant EditValue() const override;
    QComboBox* ComboBox() const { return combo_; }

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;

private:
    QComboBox* combo_;
    QPointer<Dataset> list_;
    QString keyField_;
    QString listField_;
    QVariant shown_;
};
