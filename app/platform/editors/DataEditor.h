#pragma once
// A data-aware editor: it shows one field of the dataset a TDataSource shows, in the
// dataset's current row (NULL shows empty), and what the user changes goes into that
// field, the dataset put into edit first. Editors that post at once (check boxes, combo
// boxes) post the row right after the change. Bound to a field the open dataset lacks,
// the editor shows empty, is disabled and writes nothing.
//
// The editor is a frame around one inner control (Control()); its object name is the
// one the windows find it by.
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

class Dataset;
class TDataSource;
class Field;

class DataEditor : public QWidget {
    Q_OBJECT
public:
    explicit DataEditor(QWidget* parent = nullptr);

    void Bind(TDataSource* source, const QString& fieldName);
    QString FieldName() const { return fieldName_; }
    TDataSource* Source() const;
    Field* BoundField() const;           // null when unbound or the field is missing

    // What the editor shows, as the field would keep it (invalid: empty).
    virtual QVariant EditValue() const = 0;
    // What the user's typing or choosing does: shows `value` and writes it.
    void SetEditValue(const QVariant& value);

    void SetPostsAtOnce(bool on) { postsAtOnce_ = on; }
    bool PostsAtOnce() const { return postsAtOnce_; }
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return readOnly_; }
    QWidget* Control() const { return control_; }

protected:
    virtual void ShowValue(const QVariant& value) = 0;   // invalid: NULL
    virtual void ApplyReadOnly(bool) {}
    // The bound column holds at most `characters` (0: no limit declared); a typing editor
    // takes no more.
    virtual void ApplyColumnWidth(int /*characters*/) {}
    void SetControl(QWidget* control);
    // The user changed the value shown: it goes into the field.
    void Changed() { Write(EditValue()); }
    void Write(const QVariant& value);
    bool Showing() const { return showing_; }
    // A stored text too long to lay out at once (past kLongestText characters) is shown as
    // its beginning: the editor is then read-only, says so in its tooltip, and writes
    // nothing, so the stored text is never replaced by its beginning.
    void ShowsBeginningOnly(bool cut);
    bool BeginningOnly() const { return beginningOnly_; }

private:
    void attach(Dataset* dataset);
    void refresh();
    QPointer<TDataSource> source_;
    QPointer<Dataset> dataset_;
    QString fieldName_;
    QWidget* control_ = nullptr;
    bool postsAtOnce_ = false;
    bool readOnly_ = false;
    bool showing_ = false;
    bool writing_ = false;
    bool disabledAsMissing_ = false;
    bool beginningOnly_ = false;
};
