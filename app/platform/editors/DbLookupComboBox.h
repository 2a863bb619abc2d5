#pragma once
// A look-up box: the field keeps a key of another dataset's rows, the box lists and
// shows that dataset's list column. The list follows the dataset (reopened or refiltered).
// A stored key missing from the list shows empty, or as SetKeyText names it (in a box the
// user cannot type in, as an item of its own), and stays stored until the user chooses.
#include "platform/editors/DataEditor.h"

#include <QPointer>

#include <functional>

class QComboBox;

class DbLookupComboBox : public DataEditor {
    Q_OBJECT
public:
    explicit DbLookupComboBox(QWidget* parent = nullptr);
    void SetListSource(Dataset* list, const QString& keyField, const QString& listField);
    void RefreshList();
    // Names a key the list does not hold: for an editable box whose list holds only the
    // rows looked up for what was typed.
    void SetKeyText(std::function<QString(const QVariant&)> text) { keyText_ = std::move(text); }
    QVariant EditValue() const override;
    QComboBox* ComboBox() const { return combo_; }

protected:
    void ShowValue(const QVariant& value) override;
    void ApplyReadOnly(bool readOnly) override;

private:
    void SelectShown();

    QComboBox* combo_;
    QPointer<Dataset> list_;
    QString keyField_;
    QString listField_;
    QVariant shown_;
    std::function<QString(const QVariant&)> keyText_;
    int unlistedItem_ = -1;   // the item naming a key the list lacks
};
