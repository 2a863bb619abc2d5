#include "records/UnitTBrimDBForm.h"

#include "shell/FileDialogs.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/shell/ActionList.h"
#include "platform/shell/CommandIcons.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/OpenCellEditors.h"
#include "platform/grid/GridView.h"
#include "platform/data/IniFile.h"
#include "platform/shell/LayoutControl.h"
#include "platform/editors/DataEditor.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/RefusedFieldFocus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHideEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char* const kImageFieldProperty = "imageField";
// Set on the buttons that close a record form with OK or Cancel.
const char* const kClosingButtonProperty = "closingButton";
// The stored path of a picture that could not be read when the form was shown.
const char* const kUnreadablePictureProperty = "unreadablePicture";

QString dataFile(const QString& name) {
    return QDir(FormMain ? FormMain->DataPath : QDir::currentPath()).filePath(name);
}

// The controls the user types or chooses in; containers and buttons are not among them.
bool isEditor(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QCheckBox*>(w) ||
           qobject_cast<const QRadioButton*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const DataEditor*>(w);
}

// How a control takes the user's input now: not at all (read-only, or a grid or a cell
// editor inside one: the grids list details, not the record's fields), by typing, or by
// choosing among given values.
enum class Entry { None, Typing, Choosing };

Entry entryOf(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(p)) return Entry::None;
        if (const auto* editor = qobject_cast<const DataEditor*>(p); editor && editor->IsReadOnly()) return Entry::None;
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) return line->isReadOnly() ? Entry::None : Entry::Typing;
    if (const auto* text = qobject_cast<const QTextEdit*>(w)) return text->isReadOnly() ? Entry::None : Entry::Typing;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return plain->isReadOnly() ? Entry::None : Entry::Typing;
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return spin->isReadOnly() ? Entry::None : Entry::Typing;
    if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
        return Entry::Choosing;
    return Entry::None;
}

bool isOwnComponent(const QWidget* w) {
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"));
}

// Whether the Escape being handled was pressed while a list or calendar was open. An open
// list may close itself while the key is still on its way to the form's shortcut, so
// this is noted when the key first arrives and forgotten when it is let go.
class PopupEscapeWatch : public QObject {
public:
    using QObject::QObject;
    bool pressedInPopup = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel) &&
            QApplication::activePopupWidget())
            pressedInPopup = true;
        else if (event->type() == QEvent::KeyRelease)
            pressedInPopup = false;
        return false;
    }
};

PopupEscapeWatch& popupEscapeWatch() {
    static PopupEscapeWatch* watch = [] {
        auto* made = new PopupEscapeWatch(qApp);
        qApp->installEventFilter(made);
        return made;
    }();
    return *watch;
}

bool EscapeMeantForAPopup() {
    PopupEscapeWatch& watch = popupEscapeWatch();
    const bool inPopup = watch.pressedInPopup || QApplication::activePopupWidget() != nullptr;
    watch.pressedInPopup = false;
    return inPopup;
}

}  // namespace

TBrimDBForm::TBrimDBForm(const QString& formName, QWidget* owner) : QDialog(owner) {
    setObjectName(formName);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    if (FormMain) FormMain->SetBusy(true);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    dxLayoutControl = new LayoutControl(this);
    dxLayoutControlGroup_Root = dxLayoutControl->Root();
    dxLayoutControl->SetCustomizer([](LayoutControl& control) {
        const QString title = QStringLiteral("Personalizar");
        ShowLayoutCustomization(control, DataModuleMain ? DataModuleMain->Translate(title) : title);
    });
    box->addWidget(dxLayoutControl);
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("Body"));
    box->addWidget(body_, 1);

    ActionListGeneral = new ActionList(QStringLiteral("ActionListGeneral"), this);
    ActionLayout = new QAction(CommandIcon(QStringLiteral("ActionLayout")), QStringLiteral("Personalizar"), this);
    ActionLayout->setObjectName(QStringLiteral("ActionLayout"));
    ActionLayout->setShortcut(Qt::Key_F2);
    ActionLayout->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ActionClose = new QAction(CommandIcon(QStringLiteral("ActionClose")), QStringLiteral("Cerrar"), this);
    ActionClose->setObjectName(QStringLiteral("ActionClose"));
    ActionClose->setShortcut(Qt::Key_Escape);
    ActionClose->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    popupEscapeWatch();
    addAction(ActionLayout);
    addAction(ActionClose);
    ActionListGeneral->Add(ActionLayout);
    ActionListGeneral->Add(ActionClose);
    connect(ActionLayout, &QAction::triggered, this, [this] { ActionLayoutExecute(); });
    connect(ActionClose, &QAction::triggered, this, [this] {
        // The shortcut reaches the form through an open list or calendar, which belongs to
        // one of its editors: Escape there closes that alone, and the next one the form.
        if (EscapeMeantForAPopup()) {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            return;
        }
        ActionCloseExecute();
    });
}

TBrimDBForm::~TBrimDBForm() { delete ChildForm.data(); }

void TBrimDBForm::TranslateWindow() {
    if (translated_) return;
    translated_ = true;
    if (FormMain) FormMain->TranslateForm(this);
}

QString TBrimDBForm::LayoutFileName() const {
    return dataFile(QStringLiteral("Layout") + objectName() + QStringLiteral(".ini"));
}

QString TBrimDBForm::GridLayoutFileName() { return dataFile(QStringLiteral("layout.ini")); }

bool TBrimDBForm::IsMdiChild() const { return qobject_cast<QMdiSubWindow*>(parentWidget()) != nullptr; }

TDataSource* TBrimDBForm::FindDataSource(const QString& name) const {
    return findChild<TDataSource*>(name, Qt::FindDirectChildrenOnly);
}

void TBrimDBForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A tab's frame hides and shows the window again as it maximizes it, and so does an
    // arrangement of the windows: the window itself stayed open, and showing it once more
    // would read its layout again over what the user has changed since.
    if (event->spontaneous() || shownUntilHidden_) return;
    shownUntilHidden_ = true;
    TranslateWindow();
    closing_ = false;
    FormShow();
    if (OwnerList) focusFirstField();
    emit Shown();
    if (!refusedField_.isEmpty())   // after the focus every showing sets
        QTimer::singleShot(0, this, [this, field = refusedField_] { FocusRefusedFieldWhenShown(field); });
}

void TBrimDBForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (isHidden()) shownUntilHidden_ = false;   // hidden itself (ended, closed), not only with its frame
}

void TBrimDBForm::FocusRefusedFieldWhenShown(const QString& field) {
    if (!isVisible()) {
        refusedField_ = field;
        return;
    }
    refusedField_.clear();
    FocusRefusedField(this, field);
}

// What is typed at once after the form opens lands in its first field that takes typing:
// a box of given values, first in some forms, would swallow the letters. A form with only
// choices starts on the first of them; one that shows its record read-only (view, delete)
// waits on its OK button.
void TBrimDBForm::focusFirstField() {
    QWidget* first = firstField_;
    if (first && first->focusProxy()) first = first->focusProxy();
    if (first && first->isVisible() && first->isEnabled() && entryOf(first) == Entry::Typing) {
        first->setFocus(Qt::TabFocusReason);
        return;
    }
    QWidget* firstChoice = nullptr;
    QPushButton* ok = nullptr;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (w->window() != this || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        const Entry entry = entryOf(w);
        if (entry == Entry::Typing) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
        if (entry == Entry::Choosing && !firstChoice) firstChoice = w;
        if (auto* button = qobject_cast<QPushButton*>(w);
            button && !ok && button->isDefault() && button->property(kClosingButtonProperty).toBool())
            ok = button;
    }
    if (QWidget* start = firstChoice ? firstChoice : ok) start->setFocus(Qt::TabFocusReason);
}

void TBrimDBForm::FormShow() {
    SaveRestoreGridLayouts(this, false);
    if (!dxLayoutControl->isHidden() && QFileInfo::exists(LayoutFileName())) {
        dxLayoutControl->SetStoringFileName(LayoutFileName());
        dxLayoutControl->RestoreFromIniFile();
        adjustSize();   // the window fits the arrangement just loaded
        QApplication::processEvents();
    }
    loadImageFields();
}

void TBrimDBForm::FormClose() {
    SaveRestoreGridLayouts(this, true);
    if (EditMode == 1 || EditMode == 2) clearImageFields();
}

void TBrimDBForm::FormCloseQuery(bool& canClose) {
    canClose = true;
    if (OnCloseQuery) OnCloseQuery(canClose);
}

void TBrimDBForm::ActionLayoutExecute() {
    dxLayoutControl->SetStoringFileName(LayoutFileName());
    dxLayoutControl->Customize();
}

void TBrimDBForm::ActionCloseExecute() { reject(); }

void TBrimDBForm::done(int result) {
    if (saving_) return;
    // What a grid's open cell holds belongs to its row before the form decides anything.
    if (!OpenCellEditors::Settle(this)) return;
    // A date or number typed and confirmed at once (Enter, or OK without leaving it) is taken
    // first; one the field cannot hold keeps the form open with its message.
    if (result == QDialog::Accepted && !CommitTypedValues(this)) return;
    setResult(result);
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) return;
    if (result == QDialog::Accepted && OnSave) {
        saving_ = true;
        const bool saved = OnSave();
        saving_ = false;
        if (!saved) {
            setResult(QDialog::Rejected);   // not closed by OK: a later close asks about the change
            return;
        }
    }
    finishClose(result);
}

void TBrimDBForm::finishClose(int result) {
    FormClose();
    if (IsMdiChild()) {
        closing_ = true;
        parentWidget()->close();
        return;
    }
    QDialog::done(result);
}

// A tab's close box reaches the window through its frame; a modal window's close box
// goes through reject() and so through done().
void TBrimDBForm::closeEvent(QCloseEvent* event) {
    if (closing_ || !IsMdiChild()) {
        if (closing_) event->accept();
        else QDialog::closeEvent(event);
        return;
    }
    setResult(QDialog::Rejected);
    bool canClose = OpenCellEditors::Settle(this);
    if (canClose) FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    FormClose();
    closing_ = true;
    event->accept();
}

void TBrimDBForm::SaveRestoreGridLayouts(QObject* component, bool store) {
    const QList<GridView*> grids = component->findChildren<GridView*>();
    const QList<GridCardView*> cards = component->findChildren<GridCardView*>();
    if (grids.isEmpty() && cards.isEmpty()) return;
    const QString file = GridLayoutFileName();
    IniFile ini;
    // Other windows' sections stay as they are: a file that is there but cannot be read is
    // never written over.
    if (!ini.loadFromFile(file) && store && QFileInfo::exists(file)) return;
    const auto storeOrRestore = [&](auto* view) {
        const QString section = objectName() + u'.' + view->objectName();
        if (store) view->StoreLayout(ini, section);
        else view->RestoreLayout(ini, section);
    };
    for (GridView* grid : grids) storeOrRestore(grid);
    for (GridCardView* card : cards) storeOrRestore(card);
    QString error;
    if (!store) return;
    if (ini.saveToFile(file, error)) NoteFileWritten(file);
    else ShowFileNotWrittenOnce(file, error);
}

Dataset* TBrimDBForm::recordDataSet() const {
    const TDataSource* source = FindDataSource(QStringLiteral("DataSourceMaster"));
    return source ? source->dataSet() : nullptr;
}

void TBrimDBForm::loadImageFields() {
    Dataset* dataset = recordDataSet();
    if (!dataset) return;
    for (QLabel* image : findChildren<QLabel*>()) {
        const QString column = image->property(kImageFieldProperty).toString();
        if (column.isEmpty()) continue;
        const QString path = dataset->value(column).toString();
        image->clear();
        image->setPixmap(QPixmap(path));
        image->setProperty(kUnreadablePictureProperty, image->pixmap().isNull() ? path : QString());
    }
}

void TBrimDBForm::clearImageFields() {
    Dataset* dataset = recordDataSet();
    if (!dataset) return;
    for (QLabel* image : findChildren<QLabel*>()) {
        const QString column = image->property(kImageFieldProperty).toString();
        if (column.isEmpty() || !image->pixmap().isNull()) continue;
        // A picture that could not be read was never shown, so the user did not remove it:
        // its path stays (the file may be on a drive that is away for now).
        const QString unreadable = image->property(kUnreadablePictureProperty).toString();
        if (!unreadable.isEmpty() && dataset->value(column).toString() == unreadable) continue;
        if (dataset->state() == Dataset::State::Browse) dataset->edit();
        if (Field* field = dataset->findField(column)) field->setValue(QString());
    }
}

void TBrimDBForm::PostToOwnerList() {
    TBrimDBFormList* owner = OwnerList;
    if (!owner) return;
    if (!owner->ClientDataSetMaster || recordDataSet() != owner->ClientDataSetMaster->master()) {
        postOwnDataSetToOwnerList();
        return;
    }
    EditBuffer& record = *owner->ClientDataSetMaster;
    Dataset* buffer = record.master();
    int noRetry = owner->RetryLimit;   // the user is still at the form: say at once what failed
    // An intermediate save is a save like OK's: the list's update hooks see it too.
    EditBuffer::Hooks hooks;
    hooks.beforeUpdate = [owner](Dataset& rows, bool isRecord) { owner->DataSetProviderBeforeUpdateRecord(rows, isRecord); };
    hooks.writeAlong = [owner](QString& error) { return owner->DataSetProviderWriteAlong(error); };
    hooks.afterApply = [owner] { owner->DataSetProviderAfterApplyUpdates(); };
    if (!record.apply(owner->KeyField, owner->RetryLimit, noRetry, hooks)) {
        // Deleted by another user meanwhile: kept as a new record, as Aceptar offers.
        if (record.recordDeletedMeanwhile()) {
            if (owner->keepDeletedRecordAsNew()) PostToOwnerList();
            return;
        }
        // Nothing was stored: the grid must not show a row the database does not have. An
        // empty required field is the user's to fill in, not a fault.
        ShowMessageDlg(record.lastError(), buffer->lastPostMissedAValue() ? MsgKind::Warning : MsgKind::Error,
                       MsgButtons::Ok);
        FocusRefusedFieldWhenShown(record.lastRefusedField());
        return;
    }
    owner->NoteStoredOnTheWay();
    if (EditMode == 1) {
        owner->QueryMaster->append();
        owner->EditMode = 2;
        EditMode = 2;
        // From now on the form changes the stored record, read again by its (bound) key.
        record.open(owner->DesignSqlQMaster, {owner->KeyField}, {buffer->value(owner->KeyField)});
    } else {
        owner->QueryMaster->edit();
    }
    copyIntoOwnerRow(*buffer, *owner);
    buffer->edit();
}

// The grid's row takes the stored values; they are in the database already, so the
// grid's cache forgets them at once and nothing can send them a second time.
void TBrimDBForm::copyIntoOwnerRow(const Dataset& stored, TBrimDBFormList& owner) { owner.CopyStoredRow(stored); }

// A record form whose source shows a dataset of its own, not the list's edit buffer.
void TBrimDBForm::postOwnDataSetToOwnerList() {
    Dataset* buffer = recordDataSet();
    TBrimDBFormList* owner = OwnerList;
    if (!buffer || !owner) return;
    if (buffer->state() == Dataset::State::Edit || buffer->state() == Dataset::State::Insert) buffer->post();
    if (!buffer->applyUpdates()) {
        // Nothing was stored: the grid must not show a row the database does not have.
        ShowMessageDlg(buffer->lastError(), buffer->lastPostMissedAValue() ? MsgKind::Warning : MsgKind::Error,
                       MsgButtons::Ok);
        FocusRefusedFieldWhenShown(buffer->lastRefusedField());
        return;
    }
    owner->NoteStoredOnTheWay();
    const Field* key = buffer->findField(owner->KeyField);
    if (EditMode == 1) {
        owner->QueryMaster->append();
        owner->EditMode = 2;
        EditMode = 2;
        const QVariant keyValue = key && key->isAutoIncrement() && FormMain
                                      ? QVariant(FormMain->Connection().lastInsertId())
                                      : (key ? key->value() : QVariant());
        // The key is bound, never pasted into the text: a text key may hold a quote.
        owner->QMaster->setSql(owner->DesignSqlQMaster + QStringLiteral(" WHERE ") + owner->KeyField +
                               QStringLiteral(" = :BRIMKEY"));
        owner->QMaster->setParameter(QStringLiteral("BRIMKEY"), keyValue);
        buffer->close();
        buffer->open();
    } else {
        owner->QueryMaster->edit();
    }
    copyIntoOwnerRow(*buffer, *owner);
    buffer->edit();
}

void TBrimDBForm::CopyRecords(Dataset& source, Dataset& target, const QString& keyField, QString newKey) {
    if (source.isEmpty()) return;
    do {
        target.insert();
        for (int i = 0; i < source.fieldCount(); ++i) {
            const Field* from = source.field(i);
            if (from->name().compare(keyField, Qt::CaseInsensitive) == 0) {
                Field* key = target.findField(keyField);
                if (key && key->isAutoIncrement()) newKey = QStringLiteral("-1");
                if (key) key->setValue(newKey);
                continue;
            }
            Field* to = target.findField(from->name());
            if (!to || from->isAutoIncrement()) continue;
            to->setValue(from->value());
        }
        target.post();
    } while (source.next());
}

// Only an update handler can give an action its state back: one without keeps the
// state it had, or commands with nothing behind them would come alive.
void TBrimDBForm::RefreshActions(ActionList& actions, bool) {
    actions.SetSuspended(false);
    for (const auto& action : actions.Actions())
        if (action && actions.HasUpdate(action)) action->setEnabled(false);
    for (const auto& action : actions.Actions())
        if (action && actions.HasUpdate(action)) action->setEnabled(true);
    actions.UpdateActions();
}

void TBrimDBForm::SetClosingButtons(QPushButton* ok, QPushButton* cancel) {
    ok->setProperty(kClosingButtonProperty, true);
    cancel->setProperty(kClosingButtonProperty, true);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

void TBrimDBForm::LockRecordControls(QWidget* form, QStringList& states, bool restore) {
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!isOwnComponent(w)) continue;
        if (qobject_cast<QPushButton*>(w)) {
            if (!w->property(kClosingButtonProperty).toBool()) w->setEnabled(restore);
            continue;
        }
        if (!isEditor(w)) continue;
        if (!restore) {
            states << w->objectName() << w->objectName() + (w->isEnabled() ? QStringLiteral("=1") : QStringLiteral("=0"));
            w->setEnabled(false);
        } else if (states.contains(w->objectName())) {
            w->setEnabled(states.contains(w->objectName() + QStringLiteral("=1")));
        }
    }
}

void TBrimDBForm::SetAutoIncPlaceholders(Dataset& dataset, int& tag) {
    if (dataset.state() != Dataset::State::Insert) return;
    for (int i = 0; i < dataset.fieldCount(); ++i)
        if (dataset.field(i)->isAutoIncrement()) dataset.field(i)->setValue(--tag);
}

void TBrimDBForm::BindRecordFormDataSources() {
    if (!ChildForm) return;
    for (TDataSource* formSource : ChildForm->findChildren<TDataSource*>(QString(), Qt::FindDirectChildrenOnly))
        if (const TDataSource* own = FindDataSource(formSource->objectName()))
            formSource->setDataSet(own->dataSet());
}

void TBrimDBForm::ClearRequiredFlags() {
    for (const TDataSource* source : findChildren<TDataSource*>(QString(), Qt::FindDirectChildrenOnly))
        if (Dataset* dataset = source->dataSet())
            for (int i = 0; i < dataset->fieldCount(); ++i) dataset->field(i)->setRequired(false);
}
