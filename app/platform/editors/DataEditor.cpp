/*
 * Ties a DataEditor to one field. Bind() follows the source to its dataset, attach() listens to
 * that dataset, refresh() shows the field's value, and Write() puts the user's value back. The
 * flags showing_ and writing_ break the loop between them: a value being shown is never written,
 * and the fieldChanged caused by a write does not refresh. Subclasses supply ShowValue and
 * EditValue and call Changed() or SetEditValue().
 */
#include "platform/editors/DataEditor.h"

#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/ColumnText.h"
#include "platform/data/Field.h"
#include "platform/editors/RepositoryText.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QScopedValueRollback>

DataEditor::DataEditor(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
}

void DataEditor::SetControl(QWidget* control) {
    control_ = control;
    layout()->addWidget(control);
    setFocusProxy(control);
}

void DataEditor::Bind(TDataSource* source, const QString& fieldName) {
    // Drops only this editor's connections to the old source, so that source's dataSetChanged no
    // longer reaches attach().
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    fieldName_ = fieldName;
    if (source) connect(source, &TDataSource::dataSetChanged, this, &DataEditor::attach);
    attach(source ? source->dataSet() : nullptr);
}

void DataEditor::attach(Dataset* dataset) {
    if (dataset_) disconnect(dataset_, nullptr, this, nullptr);
    dataset_ = dataset;
    if (dataset) {
        // Any change of open state, row or rows refreshes; refresh() itself checks that the field
        // is still there.
        for (auto signal : {&Dataset::afterOpen, &Dataset::afterClose, &Dataset::afterScroll, &Dataset::afterCancel,
                            &Dataset::afterPost, &Dataset::rowsChanged})
            connect(dataset, signal, this, &DataEditor::refresh);
        connect(dataset, &Dataset::fieldChanged, this, [this](int index) {
            // Refreshes only for this editor's field, matched ignoring case, and never for a
            // change this editor made, so typed text is not reset under the cursor.
            if (!writing_ && dataset_ && dataset_->isOpen() && index < dataset_->fieldCount() &&
                dataset_->field(index)->name().compare(fieldName_, Qt::CaseInsensitive) == 0)
                refresh();
        });
    }
    refresh();
}

TDataSource* DataEditor::Source() const { return source_; }

Field* DataEditor::BoundField() const {
    return dataset_ && dataset_->isOpen() && !fieldName_.isEmpty() ? dataset_->findField(fieldName_) : nullptr;
}

void DataEditor::refresh() {
    const Field* field = BoundField();
    // Only an open dataset can say that the field is missing.
    const bool missing = dataset_ && dataset_->isOpen() && !field;
    // The enabled state is touched only when the missing state changes.
    if (missing != disabledAsMissing_) {
        disabledAsMissing_ = missing;
        setEnabled(!missing);
    }
    // A text field passes its size as the width; other kinds pass 0, meaning no limit.
    if (field) ApplyColumnWidth(field->kind() == FieldKind::Text ? field->size() : 0);
    const QScopedValueRollback<bool> showing(showing_, true);
    ShowValue(field ? field->value() : QVariant());
}

void DataEditor::SetEditValue(const QVariant& value) {
    {
        const QScopedValueRollback<bool> showing(showing_, true);
        // The value is shown under showing_, then written outside it, because Write() refuses
        // while showing_ is set.
        ShowValue(value);
    }
    Write(value);
}

void DataEditor::Write(const QVariant& value) {
    // showing_ stops signals raised by ShowValue; a read-only editor and a cut text write nothing.
    if (showing_ || readOnly_ || beginningOnly_) return;
    Field* field = BoundField();
    if (!field) return;
    // A dataset in browse is put into edit first; if edit() refuses, nothing is written.
    if (dataset_->state() == Dataset::State::Browse && !dataset_->edit()) return;
    {
        const QScopedValueRollback<bool> writing(writing_, true);
        // writing_ keeps the fieldChanged this causes from refreshing the editor.
        field->setValue(value);
    }
    if (postsAtOnce_) dataset_->post();
}

void DataEditor::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    ApplyReadOnly(readOnly || beginningOnly_);
}

void DataEditor::ShowsBeginningOnly(bool cut) {
    if (cut == beginningOnly_) return;
    beginningOnly_ = cut;
    ApplyReadOnly(readOnly_ || cut);
    // The tooltip says how many characters are shown, written in the user's locale.
    setToolTip(cut ? RepositoryText(QStringLiteral(
                         "Este texto es demasiado largo para editarlo aquí: se muestran sus primeros %1 caracteres."))
                         .arg(QLocale().toString(kLongestText))
                   : QString());
}
