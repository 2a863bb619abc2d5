#pragma once
// The event editor: one agenda event or task with its subject, place, times, reminder,
// show-as state and activity, and what the agenda adds to it: a contact, a priority,
// a finished state, a rich-text message, the user's own event fields and attached
// files. A ribbon drives it ("Evento", "Insertar", "Formato de texto"); its layout is
// kept in "LayoutBrimcxSchedulerEventEditorForm.ini" and rearranged with F2.
//
// Storing writes the event and its attachment rows in one transaction: when either
// fails nothing is stored and the window keeps what the user typed. The attachment
// buffer (the data module's QueryArchivos) belongs to the event the window loaded;
// closing without storing empties it.
//
// Every agenda window installs it as the agenda's event editor. Running the window,
// picking a contact and the questions go through replaceable routines, so tests never
// block.
#include <QDialog>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

#include "platform/scheduler/SchedulerEvent.h"

class QLabel;
class QLineEdit;

class ContactLookupBox;
class DataEditor;
class Dataset;
class DatasetModel;
class DocumentOpener;
class EventStorageView;
class LayoutControl;
class QCheckBox;
class QComboBox;
class QListView;
class QTextEdit;
class RichTextCommands;
class Ribbon;
namespace Ui { class TBrimcxSchedulerEventEditorForm; }

class TBrimcxSchedulerEventEditorForm : public QDialog {
    Q_OBJECT
public:
    // `occurrence` as the view lists it; `wholeSeries` opens a recurring event's pattern.
    TBrimcxSchedulerEventEditorForm(QWidget* owner, EventStorageView& view, const EventOccurrence& occurrence,
                                    bool wholeSeries);
    ~TBrimcxSchedulerEventEditorForm() override;

    // The agenda's event editor: asks occurrence or series for a recurring event, then
    // runs the window; true when the event was stored or deleted.
    static bool EditEvent(QWidget* owner, EventStorageView& view, const EventOccurrence& occurrence);
    static void Install();
    // How the window runs: the default shows it modally and returns its result.
    static std::function<int(TBrimcxSchedulerEventEditorForm&)>& Runner();
    // The contacts list as a picker: the chosen contact's key, or invalid when cancelled.
    static std::function<QVariant(QWidget* owner, const QVariant& current)>& ContactPicker();

    // Components, by their names.
    Ribbon* dxRibbonBrim = nullptr;
    LayoutControl* dxLayoutControl = nullptr;
    QComboBox* cxDBLookupComboBoxNombre = nullptr;
    QTextEdit* DBRichViewEdit = nullptr;
    QWidget* PanelATT = nullptr;
    QListView* cxGridATTDBCardView1 = nullptr;
    QComboBox* brimicbLabel = nullptr;
    QComboBox* brimcbShowTimeAs = nullptr;
    QCheckBox* brimcbReminder = nullptr;
    QComboBox* brimcbReminderMinutesBeforeStart = nullptr;
    QAction* dxBarLargeButtonGuardaryCerrar = nullptr;
    QAction* dxBarLargeButtonCancelar = nullptr;
    QAction* dxBarLargeButtonImprimir = nullptr;
    QAction* dxBarLargeButtonEliminar = nullptr;
    QAction* ActionComoRealizada = nullptr;
    QAction* ActionComoNoRealizada = nullptr;
    // The "Finalizar" gallery: its button opens the two finish buttons and shows the large
    // image of the one that is down.
    QAction* ActionArchivar = nullptr;
    QAction* dxBarLargeButtonPeriodicidad = nullptr;
    QAction* ActionPrioridadAlta = nullptr;
    QAction* ActionPrioridadBaja = nullptr;
    QAction* ActionInsertAtt = nullptr;
    QAction* dxBarDBNavDelete1 = nullptr;   // "Quitar"
    Dataset* QueryArchivos = nullptr;

    bool FinishedFlag = false;
    bool DoneFlag = false;

    QWidget* Control(const char* name) const;   // a control of the window's description
    const SchedulerEvent& Event() const { return event_; }
    bool IsOccurrence() const { return occurrence_.type == EventType::Occurrence && !wholeSeries_; }
    bool IsPattern() const { return event_.Type() == EventType::Pattern && !IsOccurrence(); }
    bool Modified() const;
    // The last error of storing, as shown to the user.
    QString LastError() const { return lastError_; }

    // Commands.
    bool OK();                                  // "Guardar y cerrar": validate, store, close
    void Delete();
    void ComoRealizadaExecute(bool done);       // "Como realizada" / "Como No realizada"
    void PriorityExecute(QAction* sender);
    void PeriodicidadExecute();
    void OnButtonClickProperties();             // the contact box's picker button
    void ActionInsertAttExecute();
    void dxBarDBNavDelete1Click();
    void cxGridATTDBCardView1CellDblClick();
    void ActionInsertAttUpdate();               // the strip shows while there are attachments
    void ActionList1Update();
    // The text a card shows: "name (size KB)" or, above 1024 KB, in MB.
    static QString AttachmentText(const QString& name, const QVariant& sizeKb);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // "Cerrar", Esc and the close box ask before a changed event is dropped: Yes stores it
    // as "Guardar y cerrar" does, No drops it, Cancel keeps the window open.
    void done(int result) override;

private:
    void finish(int result);
    void buildRibbon();
    void buildLayout();
    void buildContactBox();
    void buildAttachments();
    void LoadEventValuesIntoControls();
    void loadStandardValues();
    void loadCustomFields();
    void loadAttachments();
    bool UpdateEventValuesFromControls(SchedulerEvent& event);
    bool resolveContact(QVariant& key) const;
    bool store();
    bool storeOnce(SchedulerEvent& changed);
    struct TypedColumn {
        QString column;
        QLineEdit* editor;
        QLabel* caption;
    };
    std::vector<TypedColumn> typedColumns() const;
    bool refuseTypedText();   // true when a text was refused (and the user told)
    int typedColumnWidth(const QString& column) const;   // the characters EVENTOS's column holds; 0: any
    void sayStoreRefusal();
    bool seriesRuleChanged() const;
    void setFinishedControls();
    QVariant customValue(const char* field) const;
    void storeBackAttachment(int recNo, const QString& name, const QByteArray& bytes, const QDateTime& modified);
    QDateTime startValue() const;
    void showTimes(const QDateTime& start, QDateTime finish, bool allDay);
    QDateTime shownStart() const;   // the start fields as they read, the time even for an all-day event
    void moveFinishWithStart();
    QDateTime finishValue() const;
    QStringList ownValues() const;              // what the modified flag compares
    static constexpr qsizetype kNotesValue = 4;  // the notes' place among them
    bool notesChanged() const;
    EventOccurrence liveOccurrence() const;
    void sayValuesNotStored();

    std::unique_ptr<Ui::TBrimcxSchedulerEventEditorForm> ui_;
    QDateTime shownStart_;        // what moving the start moves the end by is measured from here
    bool showingTimes_ = false;
    EventStorageView& view_;
    EventOccurrence occurrence_;
    qint64 occurrenceEventId_ = 0;
    SchedulerEvent event_;
    bool wholeSeries_ = false;
    bool modified_ = false;
    bool stored_ = false;
    bool deletedMeanwhile_ = false;   // the last store() found the event deleted by another user
    bool recurrenceRemoved_ = false;   // the recurrence editor took the rule away
    QVariant loadedLabel_;             // the event's colour, kept until the user picks a label
    bool labelPicked_ = false;
    QStringList loadedOwnValues_;
    QVariant pickedContact_;
    QVariant loadedContact_;
    QString loadedContactText_;
    ContactLookupBox* contactBox_ = nullptr;
    QString lastError_;
    std::vector<DataEditor*> customEditors_;
    QHash<QString, QString> customLabels_;   // the user fields' labels, by lower-case column
    DatasetModel* attachmentsModel_ = nullptr;
    DocumentOpener* opener_ = nullptr;
    RichTextCommands* commands_ = nullptr;
    std::unique_ptr<RecurrenceInfo> recurrence_;
};
