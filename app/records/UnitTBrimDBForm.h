#pragma once
// The base of every record form and list window. It translates the window and turns
// the busy state on at creation, holds the layout control whose arrangement the user
// changes with F2 (stored in "Layout" + form name + ".ini" in the data folder), stores
// and restores the layouts of the grids it holds in the shared "layout.ini", shows and
// clears pictures of image fields that hold a file path, and offers the operations the
// list window uses around its record form.
//
// Closing by OK, Cancel, Esc or the close box all pass FormCloseQuery first; a window
// that refuses stays open as it was. A form given OnSave stores its record on OK while it
// still shows: a refused save is said over the form, which stays in front with what was
// typed, and keys typed meanwhile never reach the window behind it. A record form opens with the focus in its first
// field that takes typing, or on OK when it shows the record read-only.
//
// Image fields are labels whose property "imageField" names the column that holds the
// picture's file path. The most derived window calls TranslateWindow() once its widgets
// exist (the first showing does it otherwise).
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class ActionList;
class Dataset;
class TDataSource;
class LayoutControl;
class LayoutGroup;
class QAction;
class QPushButton;
class TBrimDBFormList;

class TBrimDBForm : public QDialog {
    Q_OBJECT
public:
    // `formName` is the window's component name: it names its layout file and its grids'
    // sections in "layout.ini".
    TBrimDBForm(const QString& formName, QWidget* owner);
    ~TBrimDBForm() override;

    // Set by subclasses and the list window.
    QString TableName;
    QString KeyField;
    QString DisplayField;
    QString EntityNoun;
    QString FirstKeyValue;
    QString DesignSqlQueryMaster;
    QString DesignSqlQMaster;
    int EditMode = 0;          // 0 none or view, 1 insert, 2 edit, 3 delete, 4 copying records
    QPointer<TBrimDBForm> ChildForm;          // the record form a list window owns; destroyed with it
    QPointer<TBrimDBFormList> OwnerList;      // the list window whose record form this is
    // Asked by the base FormCloseQuery when set: the list window's save question.
    std::function<void(bool& canClose)> OnCloseQuery;
    // Run by OK once the close query lets the form close: false keeps the form open (the
    // refusal has been said). A second OK while it runs does nothing.
    std::function<bool()> OnSave;

    LayoutControl* dxLayoutControl = nullptr;
    LayoutGroup* dxLayoutControlGroup_Root = nullptr;
    ActionList* ActionListGeneral = nullptr;
    QAction* ActionLayout = nullptr;           // F2
    QAction* ActionClose = nullptr;            // Esc

    // The form's layout file: <DataPath>/Layout<form name>.ini.
    QString LayoutFileName() const;
    // The shared grid layout file: <DataPath>/layout.ini.
    static QString GridLayoutFileName();

    // Store (true) or restore (false) the layouts of every grid `component` holds.
    void SaveRestoreGridLayouts(QObject* component, bool store);
    // Saves the record form's buffer while it stays open and shows it in the owner list.
    void PostToOwnerList();
    // Copies `source`'s records from its current one to its end into `target`; the key
    // field gets `newKey` ("-1" for an auto-increment key, the identity's placeholder).
    static void CopyRecords(Dataset& source, Dataset& target, const QString& keyField, QString newKey);
    static void RefreshActions(ActionList& actions, bool flag);
    // Disables the form's editors and buttons other than its closing ones (OK and Cancel,
    // whatever they are called), remembering the editors' states in `states` (restore
    // false), or puts them back (restore true).
    static void LockRecordControls(QWidget* form, QStringList& states, bool restore);
    // The buttons that close the form with OK and with Cancel: they pass the close query,
    // OK is the default button (Enter), and both stay usable while the form shows a
    // record read-only.
    void SetClosingButtons(QPushButton* ok, QPushButton* cancel);
    // The field a user fills first, where the form opens when it takes typing (by default
    // the first field of the focus chain that does).
    void SetFirstField(QWidget* field) { firstField_ = field; }
    // Auto-increment fields of a row being inserted get dataset Tag - 1, Tag - 2, ...
    static void SetAutoIncPlaceholders(Dataset& dataset, int& tag);
    // On a list window: the record form's data sources show the list's sources of the same name.
    void BindRecordFormDataSources();
    // On a record form: every field its data sources show may be left empty.
    void ClearRequiredFlags();

    TDataSource* FindDataSource(const QString& name) const;
    // Where the editors of the user's own fields are placed: the form's layout control
    // unless the form keeps them apart.
    virtual LayoutControl* UserFieldsLayout() const { return dxLayoutControl; }

    // Handlers a subclass replaces; it calls the base one where it keeps its behaviour.
    virtual void FormShow();
    virtual void FormClose();
    virtual void FormCloseQuery(bool& canClose);
    virtual void ActionLayoutExecute();
    virtual void ActionCloseExecute();

    void done(int result) override;          // OK, Cancel and Esc pass the close query
    void TranslateWindow();                  // once; later calls do nothing
    // After a refused save: the editor of `field` takes the focus, with the caret after
    // its text, at once when the form shows and otherwise when it shows again.
    void FocusRefusedFieldWhenShown(const QString& field);

signals:
    // The form has shown and FormShow has filled what a new record starts with.
    void Shown();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;   // the close box passes the close query
    // The area below the layout control where a subclass puts its own widgets.
    QWidget* Body() const { return body_; }
    bool IsMdiChild() const;

private:
    QString refusedField_;
    Dataset* recordDataSet() const;   // the dataset of "DataSourceMaster", if any
    void loadImageFields();
    void clearImageFields();
    void finishClose(int result);
    void focusFirstField();
    QPointer<QWidget> firstField_;
    void postOwnDataSetToOwnerList();
    static void copyIntoOwnerRow(const Dataset& stored, TBrimDBFormList& owner);
    bool closing_ = false;
    bool shownUntilHidden_ = false;   // FormShow has run since the form itself was last hidden
    bool saving_ = false;
    bool translated_ = false;
    QWidget* body_ = nullptr;
};
