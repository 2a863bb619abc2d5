// The event editor under offscreen input: priority, finished state, occurrences, what
// OK stores, the contact box's filter, the faults of loading and storing, the layout.
#include "app/agenda/EventsFixture.h"
#include "app/Keyboard.h"
#include "app/TypingAfterCommand.h"
#include "contacts/ContactLookup.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "notes/RichTextCommands.h"
#include "records/PdfOutput.h"

#include "platform/data/ColumnText.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditor.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "platform/richtext/RtfReader.h"
#include "agenda/SchedulerTextsES.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/shell/LayoutControl.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QTextEdit>
#include <QTimer>

namespace {

// The fixture saves the contact picker hook as it was before the test and puts it back in
// TearDown. A test that replaces it therefore leaves no trace in the next.
class EventEditor : public EventsFixture {
protected:
    void TearDown() override {
        TBrimcxSchedulerEventEditorForm::ContactPicker() = previousPicker;
        EventsFixture::TearDown();
    }
    // This initialiser runs when each test object is built, before the test body can change the
    // hook.
    std::function<QVariant(QWidget*, const QVariant&)> previousPicker = TBrimcxSchedulerEventEditorForm::ContactPicker();
};

struct PriorityCase { std::vector<const char*> clicks; int stored; };
// Each case lists the buttons clicked in order and the Prioridad expected: 1 for "alta", -1 for
// "baja", 0 for neither.
const PriorityCase kPriorities[] = {
    {{}, 0},
    {{"alta"}, 1},
    {{"baja"}, -1},
    {{"alta", "alta"}, 0},    // pressing the one that is on switches it off
    {{"alta", "baja"}, -1},   // switching one on switches the other off
    {{"baja", "alta"}, 1},
};

TEST_F(EventEditor, PriorityButtonsStoreHighLowOrNormal) {
    for (const PriorityCase& c : kPriorities) {
        ASSERT_TRUE(EditNew("Prioridad", [&](TBrimcxSchedulerEventEditorForm& form) {
            for (const char* click : c.clicks)
                Click(form, QByteArray(click) == "alta" ? form.ActionPrioridadAlta : form.ActionPrioridadBaja);
            EXPECT_TRUE(form.OK());
        }));
        // The click count is printed to tell the cases apart on failure.
        EXPECT_EQ(Stored("Prioridad", LastEventId()).toInt(), c.stored) << c.clicks.size();
    }
}

TEST_F(EventEditor, DoneStoresAtOnceAndReopensWithTheContactAndReminderLocked) {
    // The lambda never calls OK, yet the event is stored, because "Como realizada" stores the
    // event and closes the editor.
    ASSERT_TRUE(EditNew("Llamada", [&](TBrimcxSchedulerEventEditorForm& form) { Click(form, form.ActionComoRealizada); }));
    const qint64 id = LastEventId();
    EXPECT_EQ(Stored("Asunto", id).toString(), "Llamada");
    EXPECT_EQ(Stored("Finalizado", id).toInt(), 1);
    EXPECT_EQ(Stored("Realizado", id).toInt(), 1);
    EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_TRUE(form.ActionComoRealizada->isChecked());
        EXPECT_FALSE(form.ActionComoNoRealizada->isChecked());
        // The "Finalizar" gallery shows the large image of the button that is down.
        EXPECT_EQ(form.ActionArchivar->icon().cacheKey(), form.ActionComoRealizada->icon().cacheKey());
        // A done event cannot change its contact, recurrence or reminder.
        EXPECT_FALSE(form.cxDBLookupComboBoxNombre->isEnabled());
        EXPECT_FALSE(form.dxBarLargeButtonPeriodicidad->isEnabled());
        EXPECT_FALSE(form.brimcbReminder->isEnabled());
        EXPECT_FALSE(form.brimcbReminderMinutesBeforeStart->isEnabled());
    });
    // "Como No realizada": finished, not done.
    ASSERT_TRUE(EditNew("Visita", [&](TBrimcxSchedulerEventEditorForm& form) { Click(form, form.ActionComoNoRealizada); }));
    EXPECT_EQ(Stored("Finalizado", LastEventId()).toInt(), 1);
    EXPECT_EQ(Stored("Realizado", LastEventId()).toInt(), 0);
}

TEST_F(EventEditor, AnOccurrenceKeepsItsPatternsRuleAndThePatternCannotBeFinished) {
    // The stub gives the button an editor to open and changes nothing.
    SchedulerEditors::Current().RecurrenceEditor = [](QWidget*, SchedulerEvent&) { return false; };
    const qint64 pattern = Post("Diaria", At(2024, 3, 4, 9), true);
    answer = mrYes;   // this occurrence
    Edit(OccurrenceOn(pattern, QDate(2024, 3, 6)), [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_TRUE(form.IsOccurrence());
        EXPECT_TRUE(form.dxBarLargeButtonPeriodicidad->isChecked());
        EXPECT_FALSE(form.dxBarLargeButtonPeriodicidad->isEnabled());
        EXPECT_TRUE(form.ActionComoRealizada->isEnabled());
        EXPECT_TRUE(form.ActionArchivar->isEnabled());
        // The occurrence starts on the date chosen at the pattern's hour, not on 4 March.
        EXPECT_EQ(form.Event().Start(), At(2024, 3, 6, 9));
    });
    answer = mrNo;    // the whole series
    Edit(OccurrenceOn(pattern, QDate(2024, 3, 6)), [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_TRUE(form.IsPattern());
        EXPECT_TRUE(form.dxBarLargeButtonPeriodicidad->isChecked());
        EXPECT_TRUE(form.dxBarLargeButtonPeriodicidad->isEnabled());
        EXPECT_FALSE(form.ActionComoRealizada->isEnabled());
        EXPECT_FALSE(form.ActionArchivar->isEnabled());
    });
    // Without a recurrence editor, the button is disabled even for a pattern.
    SchedulerEditors::Current().RecurrenceEditor = nullptr;
    EditStored(pattern, [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_FALSE(form.dxBarLargeButtonPeriodicidad->isEnabled()) << "no recurrence editor to open";
    });
}

TEST_F(EventEditor, AnOccurrenceIsStoredAfterOtherWindowsWroteWhileItWasOpen) {
    const qint64 pattern = Post("Diaria", At(2024, 3, 4, 9), true);
    answer = mrYes;
    ASSERT_TRUE(Edit(OccurrenceOn(pattern, QDate(2024, 3, 6)), [&](TBrimcxSchedulerEventEditorForm& form) {
        // The 200 events are stored while the occurrence's editor is open; storing the occurrence
        // must still succeed afterwards.
        for (int i = 0; i < 200; ++i) Post(QString("Otra %1").arg(i), At(2024, 5, 1, 9));   // the store grows and moves
        Click(form, form.ActionPrioridadAlta);
        EXPECT_TRUE(form.OK()) << form.LastError().toStdString();
    }));
    const qint64 exception = LastEventId();
    EXPECT_EQ(Stored("ParentID", exception).toLongLong(), pattern);
    // The daily series starts on 4 March, so 6 March is occurrence index 2 (4 → 0, 5 → 1, 6 → 2).
    EXPECT_EQ(Stored("RecurrenciaIndex", exception).toInt(), 2);
    EXPECT_EQ(Stored("Prioridad", exception).toInt(), 1);
}

// change does the edit in an open editor; column and stored name the one column the test then
// reads back.
struct OwnFieldCase {
    const char* name;
    std::function<void(TBrimcxSchedulerEventEditorForm&)> change;
    const char* column;
    QVariant stored;
};

TEST_F(EventEditor, OkAfterChangingOnlyOneOwnFieldStoresIt) {
    // The column, its CAMPOS row and AddCustomStorageFields all come before any editor opens, so
    // the editor gets an editor for the field.
    Execute("ALTER TABLE EVENTOS ADD COLUMN Presupuesto FLOAT");
    Execute("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('EVENTOS', 'Presupuesto', 'Número', 'Presupuesto')");
    scheduler->AddCustomStorageFields();
    const OwnFieldCase cases[] = {
        {"priority", [](auto& form) { Click(form, form.ActionPrioridadAlta); }, "Prioridad", 1},
        {"contact", [](auto& form) { QTest::keyClicks(form.cxDBLookupComboBoxNombre->lineEdit(), "Ana Gil"); },
         "ID_CONTACTOS", 2},
        {"user field", [](auto& form) { form.template findChild<DataEditor*>("EVENTOSPresupuesto")->SetEditValue(1500.5); },
         "Presupuesto", 1500.5},
        {"message", [](auto& form) { QTest::keyClicks(form.DBRichViewEdit, "hola"); }, "Mensaje", "hola"},
    };
    int day = 1;
    for (const OwnFieldCase& c : cases) {
        const qint64 id = Post(c.name, At(2024, 3, 6, 9));
        // Each case gets its own fixed clock, 1 April, then 2 April and so on, at 08:00. day is
        // captured by value, so the clock keeps that case's date.
        TFormScheduler::Clock() = [day] { return QDateTime(QDate(2024, 4, day), QTime(8, 0)); };
        EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            c.change(form);
            EXPECT_TRUE(form.Modified());
            EXPECT_TRUE(form.OK());
        })) << c.name;
        // Both sides are compared as text, so 1500.5 matches the stored "1500.5" and a key of 2
        // matches "2".
        EXPECT_EQ(Stored(c.column, id).toString(), c.stored.toString()) << c.name;
        // arg(day, 2, 10, '0') pads the day to two digits, so day 1 reads "2024-04-01 08:00:00".
        EXPECT_EQ(Stored("LastModificationTime", id).toString(), QString("2024-04-%1 08:00:00").arg(day, 2, 10, QChar('0')))
            << c.name;
        ++day;
    }
}

TEST_F(EventEditor, TheContactFilterDoublesAnApostropheAndAnEmptyBoxKeepsIt) {
    EditNew("Filtro", [&](TBrimcxSchedulerEventEditorForm& form) {
        QComboBox* box = form.cxDBLookupComboBoxNombre;
        // This polls the box's items for up to 20 seconds until they equal names exactly, in
        // order.
        const auto listed = [box](QStringList names) {
            return QTest::qWaitFor([&] {
                QStringList shown;
                for (int row = 0; row < box->count(); ++row) shown << box->itemText(row);
                return shown == names;
            }, 20000);
        };
        // The typed quote must reach the contact filter as part of the name, so that O'Brien is
        // found.
        QTest::keyClicks(box->lineEdit(), "O'B");
        EXPECT_TRUE(listed({"O'Brien"}));
        EXPECT_EQ(box->currentText(), "O'B") << "the typed text stays";
        // Two backspaces leave "O", which matches both O'Brien and Obras Gil.
        for (int i = 0; i < 2; ++i) QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
        EXPECT_TRUE(listed({"O'Brien", "Obras Gil"})) << "in any case";
        QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
        // The third backspace empties the box; the pause lets any refresh run before the list is
        // checked as unchanged.
        QTest::qWait(50);
        EXPECT_TRUE(listed({"O'Brien", "Obras Gil"})) << "an emptied box keeps the last list";
    });
}

// Among more contacts than the box lists, typing finds the one meant, in any case, and
// the arrow key takes it from the list.
TEST_F(EventEditor, TheContactBoxFindsTheContactTypedAmongMoreThanItLists) {
    // 500 more contacts, named Cliente 1 to Cliente 500, give the box more than it lists.
    Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
            "INSERT INTO CONTACTOS (Nombre) SELECT 'Cliente ' || i FROM n");
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (900, 'Zacarías Villarejo')");
    const qint64 id = Post("Visita", At(2024, 3, 6, 9));
    EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        QComboBox* box = form.cxDBLookupComboBoxNombre;
        EXPECT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 20000));
        // The box lists a slice of the contacts, not all 500 and more.
        EXPECT_LT(box->count(), 500) << "the box never reads every contact";
        // The name is typed in capitals, while the stored name is mixed case.
        QTest::keyClicks(box->lineEdit(), "VILLAREJO");
        EXPECT_TRUE(QTest::qWaitFor([&] { return box->count() == 1; }, 20000));
        ASSERT_EQ(box->count(), 1);
        EXPECT_EQ(box->itemText(0), QString::fromUtf8("Zacarías Villarejo"));
        // Down takes the single offered line into the box.
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(box->currentText(), QString::fromUtf8("Zacarías Villarejo"));
        EXPECT_TRUE(form.OK());
    }));
    EXPECT_EQ(Stored("ID_CONTACTOS", id).toInt(), 900);
}

// Among more contacts than the box lists, whose keys run against their names, the list
// dropped down is by name: from the contact the event holds, or from the first name.
TEST_F(EventEditor, TheContactListDropsDownByNameFromTheContactHeld) {
    // Keys 1001 to 1500 get names running the other way: key 1001 is Cliente 500, and key 1251 is
    // 501 − 251 = Cliente 250.
    Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
            "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) SELECT 1000 + i, printf('Cliente %03d', 501 - i) FROM n");
    struct HeldCase { int contact; const char* first; const char* second; };
    // Key 1251 should show Cliente 250 at the top of the list, then Cliente 251. With no contact
    // the list starts at the first name, Ana Gil, then Cliente 001.
    const HeldCase cases[] = {{1251, "Cliente 250", "Cliente 251"}, {0, "Ana Gil", "Cliente 001"}};
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.first);
        const qint64 id = Post("Visita", At(2024, 3, 6, 9));
        if (c.contact) Execute(QString("UPDATE EVENTOS SET ID_CONTACTOS = %1 WHERE ID_EVENTOS = %2").arg(c.contact).arg(id));
        // Refresh makes the storage read the contact written by SQL behind its back.
        Storage().Refresh();
        EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            QComboBox* box = form.cxDBLookupComboBoxNombre;
            box->setFocus();
            // The test waits until the box has filled its list to kListed lines before dropping it
            // down.
            ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() == ContactLookup::kListed; }, 20000)) << box->count();
            // F4 drops the list down from whatever holds the keyboard.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
            ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }, 20000)) << "dropped down";
            QAbstractItemView* list = box->view();
            // The row at the view's top-left corner is the first line shown.
            const QModelIndex top = list->indexAt(QPoint(2, 2));
            EXPECT_EQ(top.data().toString(), c.first) << "the first row shown";
            EXPECT_EQ(list->model()->index(top.row() + 1, 0).data().toString(), c.second);
            // Esc closes the dropped list before the editor is rejected.
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            form.reject();
        });
    }
}

// An event whose contact is past the names the box lists opens with that name in the box
// and nothing dropped down over the fields: the box offers contacts only to what is typed.
TEST_F(EventEditor, AContactPastTheListedNamesOpensWithNothingOffered) {
    Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
            "INSERT INTO CONTACTOS (Nombre) SELECT 'Cliente ' || i FROM n");
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (900, 'Zacarías Villarejo')");
    const qint64 id = Post("Visita", At(2024, 3, 6, 9));
    Execute(QString("UPDATE EVENTOS SET ID_CONTACTOS = 900 WHERE ID_EVENTOS = %1").arg(id));
    Storage().Refresh();
    EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        QComboBox* box = form.cxDBLookupComboBoxNombre;
        box->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 20000));
        // The pause gives any popup time to appear before the test checks that none did.
        QTest::qWait(100);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(box->currentText(), QString::fromUtf8("Zacarías Villarejo"));
        // Selecting everything first makes the typed name replace the shown one.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), "villarejo");
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 20000))
            << "what is typed is still offered";
    });
}

// Contacts of one name show in the box with what tells them apart; a name of several pasted
// into it is no contact until the user chooses a line, and then the one chosen is stored.
TEST_F(EventEditor, ContactsOfOneNameAreToldApartAndAPastedNameOfSeveralWaitsForAChoice) {
    // Two contacts share the name Ana García. Each line adds its non-empty commercial name, city
    // and phone, so 902, whose NombreComercial is empty, reads "(Teruel, 978 44 55 66)". Ana
    // Garcés does not match the full name.
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, NombreComercial, Ciudad, Telefono) VALUES "
            "(901, 'Ana García', 'Talleres Norte', 'Huesca', '974 11 22 33'), "
            "(902, 'Ana García', '', 'Teruel', '978 44 55 66'), (903, 'Ana Garcés', '', 'Soria', '')");
    const QString huesca = QString::fromUtf8("Ana García (Talleres Norte, Huesca, 974 11 22 33)");
    const QString teruel = QString::fromUtf8("Ana García (Teruel, 978 44 55 66)");
    const qint64 id = Post("Visita", At(2024, 3, 6, 9));
    EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        QComboBox* box = form.cxDBLookupComboBoxNombre;
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 20000));
        QApplication::clipboard()->setText(QString::fromUtf8("Ana García"));
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
        // The name is pasted with Ctrl+V, not typed.
        QTest::keyClick(box->lineEdit(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() == 2; }, 20000));
        EXPECT_GE(box->findText(huesca), 0);
        EXPECT_GE(box->findText(teruel), 0);
        // OK is refused while the text names two contacts.
        EXPECT_FALSE(form.OK());
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.back(), QString::fromUtf8("Hay varios contactos con ese nombre; elija uno de la lista: Ana García"));
        // Down is pressed up to three times, stopping as soon as the Teruel line is current.
        for (int down = 0; down < 3 && box->currentText() != teruel; ++down) QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(box->currentText(), teruel);
        EXPECT_TRUE(form.OK());
    }));
    EXPECT_EQ(Stored("ID_CONTACTOS", id).toInt(), 902);
}

// A line the box offers for namesakes is the contact it names, chosen by keys from the list
// that drops down as the user types or by the mouse from the box's own list, whenever the
// user then saves: the box's look-ups have come and gone by then.
TEST_F(EventEditor, ALineOfferedForNamesakesIsTheContactItNames) {
    // The three namesakes differ only in their city, which each line shows in brackets.
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Ciudad) VALUES (911, 'Ana García', 'Sevilla'), "
            "(912, 'Ana García', 'Madrid'), (913, 'Ana García', 'Lugo')");
    const QString sevilla = QString::fromUtf8("Ana García (Sevilla)");
    struct Case { const char* name; bool mouse; };
    for (const Case& c : {Case{"keys", false}, Case{"mouse", true}}) {
        SCOPED_TRACE(c.name);
        const qint64 id = Post(QString("Visita %1").arg(c.name), At(2024, 3, 6, 9));
        EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            QComboBox* box = form.cxDBLookupComboBoxNombre;
            // The form is made active so that focus and popups behave on the offscreen platform.
            QApplication::setActiveWindow(&form);
            ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 20000));
            QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
            // Each character is sent on its own to whatever has focus, as a person types.
            for (const QChar key : QString::fromUtf8("Ana Garc")) QTest::keyClicks(QApplication::focusWidget(), QString(key));
            // "Ana Garc" matches all three; the test waits until the Sevilla line is among them.
            ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() == 3 && box->findText(sevilla) >= 0; }, 20000));
            if (c.mouse) {
                // In the mouse case the box's own list is opened, scrolled to the Sevilla line,
                // and clicked at that line's centre.
                box->showPopup();
                QAbstractItemView* list = box->view();
                ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 5000));
                const QModelIndex line = list->model()->index(box->findText(sevilla), 0);
                list->scrollTo(line);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(line).center());
            } else {
                // Each key to whatever has the keyboard: the offer dropped down, else the box.
                const auto keyboard = [] {
                    return QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
                };
                for (int down = 0; down < 4; ++down) {
                    // Down is pressed up to four times, stopping once the current line, in the
                    // offer if one is dropped down or else in the box, is the Sevilla one.
                    QTest::keyClick(keyboard(), Qt::Key_Down);
                    const auto* offer = qobject_cast<QAbstractItemView*>(QApplication::activePopupWidget());
                    if ((offer ? offer->currentIndex().data().toString() : box->currentText()) == sevilla) break;
                }
                QTest::keyClick(keyboard(), Qt::Key_Return);
            }
            EXPECT_EQ(box->currentText(), sevilla);
            QTest::qWait(300);   // the user looks before saving: every look-up has answered
            EXPECT_EQ(box->currentText(), sevilla);
            Click(form, form.dxBarLargeButtonGuardaryCerrar);
            EXPECT_FALSE(form.isVisible()) << shown.join('/').toStdString();
        }));
        // Both ways store 911, the key of the Sevilla contact.
        EXPECT_EQ(Stored("ID_CONTACTOS", id).toInt(), 911);
    }
    // No message was shown in either case.
    EXPECT_EQ(shown, QStringList());
}

// A new event of a contact opens on that contact's name, and a name typed replaces it.
TEST_F(EventEditor, ANameTypedInANewEventOfAContactReplacesThatContact) {
    // The event is built in memory, never posted, with contact 2 set on it, so the editor opens it
    // as a new event of that contact.
    SchedulerEvent event = View().CreateEvent();
    event.SetCaption("Presupuesto");
    event.SetTimes(At(2024, 3, 6, 12), At(2024, 3, 6, 13));
    Storage().SetCustomValue(event, "ID_CONTACTOS", 2);
    EXPECT_TRUE(Edit({&event, EventType::None, -1, event.Start(), event.Finish()}, [&](TBrimcxSchedulerEventEditorForm& form) {
        QComboBox* box = form.cxDBLookupComboBoxNombre;
        EXPECT_EQ(box->currentText(), "Ana Gil");
        // The user types once the box has listed the first contacts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 20000));
        QTest::keyClicks(box->lineEdit(), "Obras Gil");
        EXPECT_EQ(box->currentText(), "Obras Gil");
        EXPECT_TRUE(form.OK());
    }));
    // The stored key is 4, the key of Obras Gil, not 2.
    EXPECT_EQ(Scalar("SELECT ID_CONTACTOS FROM EVENTOS WHERE Asunto = 'Presupuesto'").toInt(), 4);
}

TEST_F(EventEditor, AUserFieldThatFailsToLoadLeavesTheMessageAndAttachmentsLoaded) {
    Execute("ALTER TABLE EVENTOS ADD COLUMN Zona TEXT");
    // Valores holds a query on a table that does not exist, so loading this field's values fails.
    Execute("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta, Valores) VALUES ('EVENTOS', 'Zona', 'Texto', 'Zona', "
            "'SELECT Nombre FROM NoExiste')");
    scheduler->AddCustomStorageFields();
    const qint64 id = Post("Con notas", At(2024, 3, 6, 9));
    // The notes are stored as RTF; their plain text is "Notas importantes", the bold group
    // included.
    Execute(QString("UPDATE EVENTOS SET MensajeTXT = '{\\rtf1\\ansi Notas {\\b importantes}}' WHERE ID_EVENTOS = %1").arg(id));
    Execute(QString("INSERT INTO EVENTOS_ARCHIVOS (ID_EVENTOS, Nombre, Archivo, Tamano) VALUES (%1, 'plano.pdf', X'00', 0)").arg(id));
    Storage().Refresh();
    EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        // The field that failed to load gets no editor on the form.
        EXPECT_EQ(form.findChild<DataEditor*>("EVENTOSZona"), nullptr);
        EXPECT_EQ(form.DBRichViewEdit->toPlainText(), "Notas importantes");
        EXPECT_EQ(form.QueryArchivos->recordCount(), 1);
        Click(form, form.ActionPrioridadAlta);
        EXPECT_TRUE(form.OK());
    }));
    EXPECT_TRUE(Stored("MensajeTXT", id).toString().contains("importantes"));
    // After OK, Mensaje holds the plain text of the notes.
    EXPECT_EQ(Stored("Mensaje", id).toString(), "Notas importantes");
    EXPECT_EQ(Scalar(QString("SELECT COUNT(*) FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS = %1").arg(id)).toInt(), 1);
}

TEST_F(EventEditor, OkIsRefusedForAContactThatDoesNotExistOrAnEndBeforeTheStart) {
    const qint64 id = Post("Sin contacto", At(2024, 3, 6, 9));
    EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        Click(form, form.ActionPrioridadAlta);
        // No contact has this name, so OK must name it and stay open.
        QTest::keyClicks(form.cxDBLookupComboBoxNombre->lineEdit(), "Nadie");
        EXPECT_FALSE(form.OK());
        EXPECT_TRUE(form.isVisible());
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.back().contains("Nadie"));

        // Clearing the box leaves only the date as a fault: an end on 5 March before a start on 6
        // March.
        form.cxDBLookupComboBoxNombre->setEditText("");
        TypeDate(form, "deEnd", "05/03/2024");
        EXPECT_FALSE(form.OK());
        EXPECT_TRUE(form.isVisible());
    });
    // The high priority clicked at the start never reached the row.
    EXPECT_EQ(Stored("Prioridad", id).toString(), "") << "nothing stored";
    // Exactly one message was shown for each refused OK.
    EXPECT_EQ(shown.size(), 2);
}

// A subject wider than its column is refused in the program's words, naming the field as
// the form labels it; the focus goes back to it with the caret after the text, so the
// next key adds to it instead of replacing it; nothing is stored.
// The subject takes what its column holds and no more; a subject stored longer by another
// program shows whole, is named when OK would store it so, and is stored once shortened.
TEST_F(EventEditor, TheSubjectTakesWhatItsColumnHoldsAndALongerStoredOneIsNamed) {
    const qint64 id = Post("Reunión rápida", At(2024, 3, 6, 9));
    const QString typed(256, u'x');
    EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        auto* subject = form.findChild<QLineEdit*>("teSubject");
        QTest::mouseClick(subject, Qt::LeftButton);
        QTest::keyClick(subject, Qt::Key_End);
        QTest::keyClicks(subject, typed);
        // "Reunión rápida" is 14 characters, so of the 256 x typed only 255 − 14 = 241 fit.
        EXPECT_EQ(subject->text(), QString::fromUtf8("Reunión rápida") + typed.left(255 - 14));
        Click(form, form.dxBarLargeButtonGuardaryCerrar);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_EQ(Stored("Asunto", id).toString(), QString::fromUtf8("Reunión rápida") + typed.left(255 - 14));

    // 300 characters are written past the editor, straight into the table.
    Execute(QStringLiteral("UPDATE EVENTOS SET Asunto = '%1' WHERE ID_EVENTOS = %2").arg(QString(300, u'y')).arg(id));
    ASSERT_TRUE(Storage().Refresh());
    EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        auto* subject = form.findChild<QLineEdit*>("teSubject");
        auto* location = form.findChild<QLineEdit*>("teLocation");
        EXPECT_EQ(subject->text(), QString(300, u'y')) << "shown whole";
        // The focus is moved to the location field so the test can see OK move it back to the
        // subject.
        QTest::mouseClick(location, Qt::LeftButton);   // the focus elsewhere when OK is clicked
        QTest::keyClicks(location, "Sala 2");
        Click(form, form.dxBarLargeButtonGuardaryCerrar);
        EXPECT_TRUE(form.isVisible());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.back(), "El valor de 'Asunto' es demasiado largo: admite como máximo 255 caracteres.");
        EXPECT_EQ(form.focusWidget(), subject);
        // At 300 characters, a typed key does not lengthen the text.
        QTest::keyClicks(subject, "Z");
        EXPECT_EQ(subject->text().size(), 300) << "never longer";
        // Deleting the 45 characters after position 255 leaves exactly 255, which OK accepts.
        subject->setSelection(255, 45);
        QTest::keyClick(subject, Qt::Key_Delete);
        Click(form, form.dxBarLargeButtonGuardaryCerrar);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_EQ(Stored("Asunto", id).toString().size(), 255);
}

TEST_F(EventEditor, TheLayoutRearrangedWithF2ComesBackNextTime) {
    // The rearranged layout is saved to this file in the data folder.
    const QString file = folder.dataFile("LayoutBrimcxSchedulerEventEditorForm.ini");
    EditNew("Diseño", [&](TBrimcxSchedulerEventEditorForm& form) {
        // The customizer stands in for the person rearranging: it hides the caption item when F2
        // starts customising.
        form.dxLayoutControl->SetCustomizer([](LayoutControl& layout) {
            layout.SetItemVisible("dxLayoutControlItemCaption", false);
        });
        QTest::keyClick(&form, Qt::Key_F2);
    });
    EXPECT_TRUE(QFile::exists(file));
    EditNew("Diseño", [&](TBrimcxSchedulerEventEditorForm& form) {
        // The next editor reads the saved layout: the caption stays hidden and the notes item
        // stays shown.
        EXPECT_FALSE(form.dxLayoutControl->FindItem("dxLayoutControlItemCaption")->isVisibleTo(&form));
        EXPECT_TRUE(form.dxLayoutControl->FindItem("dxLayoutControlItemRTF")->isVisibleTo(&form));
    });
}

TEST_F(EventEditor, ThePickerChoosesTheContactTheBoxShows) {
    const qint64 id = Post("Con Ana", At(2024, 3, 6, 9));
    Execute(QString("UPDATE EVENTOS SET ID_CONTACTOS = 2 WHERE ID_EVENTOS = %1").arg(id));
    Storage().Refresh();
    QVariant offered;
    // The stub records the contact it is offered and answers key 4.
    TBrimcxSchedulerEventEditorForm::ContactPicker() = [&](QWidget*, const QVariant& current) {
        offered = current;
        return QVariant(4);
    };
    EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_EQ(form.cxDBLookupComboBoxNombre->currentText(), "Ana Gil");
        // The button beside the box runs the picker.
        QTest::mouseClick(form.findChild<QToolButton*>("cxDBLookupComboBoxNombreButton"), Qt::LeftButton);
        EXPECT_EQ(form.cxDBLookupComboBoxNombre->currentText(), "Obras Gil");
        EXPECT_TRUE(form.OK());
    }));
    EXPECT_EQ(offered.toLongLong(), 2) << "the list opens on the box's contact";
    EXPECT_EQ(Stored("ID_CONTACTOS", id).toInt(), 4);
}

// The contact button opens the contacts list on the event's contact, its row highlighted and
// in view as soon as the list has read it, among the first rows or in a later slice, and
// Enter takes it; an event without a contact opens the list on its first row.
TEST_F(EventEditor, ThePickerOpensOnTheEventsContactAndEnterTakesIt) {
    // Keys 10 to 12000 get the names Cliente 00010 to Cliente 12000, far more than one slice of
    // the list.
    Execute("WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
            "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) SELECT i, printf('Cliente %05d', i) FROM n");
    struct Case {
        const char* name;
        int contact;   // 0: none
        const char* shown;
    };
    // 11990 is among the newest, so it is near the top. Ana Gil, key 2, lies in a later slice.
    // With no contact, the first row is the newest, Cliente 12000.
    const Case cases[] = {
        {"among the first rows, newest first", 11990, "Cliente 11990"},
        {"in a later slice", 2, "Ana Gil"},
        {"none", 0, "Cliente 12000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = Post(c.name, At(2024, 3, 6, 9));
        if (c.contact > 0) Execute(QString("UPDATE EVENTOS SET ID_CONTACTOS = %1 WHERE ID_EVENTOS = %2").arg(c.contact).arg(id));
        Storage().Refresh();
        QString highlighted;
        bool inView = false;
        // The timer plays the person. Every 5 ms it looks for the modal contacts list, and waits
        // until the list is fully read and arranged or until the focused row already shows the
        // expected name.
        auto* person = new QTimer;
        person->callOnTimeout([&, person] {
            auto* picker = qobject_cast<TBrimDBFormListClientes*>(QApplication::activeModalWidget());
            if (!picker) return;
            GridView* grid = picker->cxGrid1DBTableView1;
            const int row = grid->FocusedRow();
            const bool read = picker->QueryMaster->isFullyLoaded() && grid->Model()->IsArranged();
            // A negative row means nothing is focused yet.
            if (row < 0 || (!read && grid->model()->index(row, grid->ColumnOfField("Nombre")).data().toString() != c.shown))
                return;
            // The timer stops and deletes itself, so its work runs once; it captures its own
            // pointer for this.
            person->stop();
            person->deleteLater();
            highlighted = grid->model()->index(row, grid->ColumnOfField("Nombre")).data().toString();
            // The row counts as in view when its rectangle meets the grid's viewport.
            inView = grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex()));
            QApplication::setActiveWindow(picker);
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Return);
            // If Return left the list open, it is rejected so that the modal loop ends.
            if (picker->isVisible()) picker->reject();
        });
        EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            // The timer starts before the click because the click does not return until the modal
            // list closes.
            person->start(5);
            QTest::mouseClick(form.findChild<QToolButton*>("cxDBLookupComboBoxNombreButton"), Qt::LeftButton);
            EXPECT_EQ(form.cxDBLookupComboBoxNombre->currentText(), c.shown);
            EXPECT_TRUE(form.OK());
        }));
        EXPECT_EQ(highlighted, c.shown);
        EXPECT_TRUE(inView);
        // The stored contact is the one whose name the box showed.
        EXPECT_EQ(Scalar(QString("SELECT Nombre FROM CONTACTOS WHERE ID_CONTACTOS = "
                                 "(SELECT ID_CONTACTOS FROM EVENTOS WHERE ID_EVENTOS = %1)").arg(id)).toString(), c.shown);
    }
}

TEST_F(EventEditor, PeriodicidadGivesTheEventTheRuleTheRecurrenceEditorReturns) {
    // The recurrence editor gives back the rule and the times it settled on.
    SchedulerEditors::Current().RecurrenceEditor = [](QWidget*, SchedulerEvent& event) {
        // The stub copies the event's rule, or starts from a default one, sets periodicity 2,
        // makes the event a pattern and moves both times one hour later.
        RecurrenceInfo info = event.Recurrence() ? *event.Recurrence() : RecurrenceInfo();
        info.Periodicity = 2;
        event.SetType(EventType::Pattern);
        event.SetRecurrence(info);
        event.SetTimes(event.Start().addSecs(3600), event.Finish().addSecs(3600));
        return true;
    };
    // The Spanish description builder supplies the label text checked below.
    SchedulerEditors::Current().RecurrenceDescription = BuildRecurrenceDescriptionES;
    const qint64 id = Post("Cada dos días", At(2024, 3, 6, 9));
    EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_FALSE(form.dxBarLargeButtonPeriodicidad->isChecked());
        Click(form, form.dxBarLargeButtonPeriodicidad);
        EXPECT_TRUE(form.dxBarLargeButtonPeriodicidad->isChecked());
        // The single event that just got its rule reads as the series it has become.
        EXPECT_EQ(form.findChild<QLabel*>("lbRecurrence")->text(), "Tiene lugar cada 2 días efectiva el 06/03/2024 de 10:00 a 11:00.");
        EXPECT_TRUE(form.OK());
    }));
    // Both hooks are cleared so that no later test finds them set.
    SchedulerEditors::Current().RecurrenceEditor = nullptr;
    SchedulerEditors::Current().RecurrenceDescription = nullptr;
    EXPECT_EQ(Stored("Tipo", id).toInt(), int(EventType::Pattern));
    ASSERT_TRUE(Storage().GetEventByID(id)->Recurrence());
    EXPECT_EQ(Storage().GetEventByID(id)->Recurrence()->Periodicity, 2);
    // The stored start moved from 9:00 to 10:00 with the stub's extra hour.
    EXPECT_EQ(Storage().GetEventByID(id)->Start(), At(2024, 3, 6, 10));
}

TEST_F(EventEditor, RemovingTheRuleInTheRecurrenceEditorStoresASingleEvent) {
    // The recurrence editor's Remove: the event is single again.
    SchedulerEditors::Current().RecurrenceEditor = [](QWidget*, SchedulerEvent& event) {
        // The stub clears the type and the rule, as the recurrence editor's Remove does.
        event.SetType(EventType::None);
        event.setValue(SchedulerField::RecurrenceInfo, QVariant());
        return true;
    };
    const qint64 pattern = Post("Diaria", At(2024, 3, 4, 9), true);
    answer = mrYes;   // a changed occurrence of the series
    ASSERT_TRUE(Edit(OccurrenceOn(pattern, QDate(2024, 3, 6)), [&](TBrimcxSchedulerEventEditorForm& form) {
        Click(form, form.ActionPrioridadAlta);
        EXPECT_TRUE(form.OK());
    }));
    // Before the rule goes, the series has exactly one changed occurrence.
    ASSERT_EQ(Scalar(QString("SELECT COUNT(*) FROM EVENTOS WHERE ParentID = %1").arg(pattern)).toInt(), 1);
    EXPECT_TRUE(EditStored(pattern, [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_TRUE(form.dxBarLargeButtonPeriodicidad->isChecked());
        // A pattern hides its times panel.
        EXPECT_FALSE(form.findChild<QWidget*>("pnlTime")->isVisible());
        Click(form, form.dxBarLargeButtonPeriodicidad);
        EXPECT_FALSE(form.dxBarLargeButtonPeriodicidad->isChecked());
        EXPECT_TRUE(form.findChild<QWidget*>("pnlTime")->isVisible()) << "a single event shows its times";
        EXPECT_TRUE(form.OK());
    }));
    SchedulerEditors::Current().RecurrenceEditor = nullptr;
    EXPECT_EQ(Stored("Tipo", pattern).toInt(), int(EventType::None));
    EXPECT_EQ(Stored("RecurrenciaInfo", pattern).toString(), "");
    EXPECT_EQ(Scalar(QString("SELECT COUNT(*) FROM EVENTOS WHERE ParentID = %1").arg(pattern)).toInt(), 0)
        << "the series' changed occurrences go with it";
    // March then holds one occurrence, the now single event.
    EXPECT_EQ(Storage().Occurrences(At(2024, 3, 1), At(2024, 4, 1)).size(), 1u);
}

TEST_F(EventEditor, ANewRuleForASeriesWithChangedOccurrencesAsksBeforeDroppingThem) {
    // Each run of the stub raises the periodicity by one.
    SchedulerEditors::Current().RecurrenceEditor = [](QWidget*, SchedulerEvent& event) {
        RecurrenceInfo info = *event.Recurrence();
        info.Periodicity += 1;
        event.SetRecurrence(info);
        return true;
    };
    const qint64 pattern = Post("Diaria", At(2024, 3, 4, 9), true);
    answer = mrYes;
    ASSERT_TRUE(Edit(OccurrenceOn(pattern, QDate(2024, 3, 6)), [&](TBrimcxSchedulerEventEditorForm& form) {
        Click(form, form.ActionPrioridadAlta);
        EXPECT_TRUE(form.OK());
    }));
    const QString exceptions = QString("SELECT COUNT(*) FROM EVENTOS WHERE ParentID = %1").arg(pattern);
    ASSERT_EQ(Scalar(exceptions).toInt(), 1);
    const auto periodicity = [&] { return Storage().GetEventByID(pattern)->Recurrence()->Periodicity; };

    struct Answer { int given; bool stored; int periodicity; int exceptionsLeft; };
    // Answering No refuses OK, leaving periodicity 1 and the exception in place. Answering Yes
    // stores periodicity 2 and drops the exception.
    const Answer answers[] = {{mrNo, false, 1, 1}, {mrYes, true, 2, 0}};
    for (const Answer& a : answers) {
        answer = a.given;
        shown.clear();
        EditStored(pattern, [&](TBrimcxSchedulerEventEditorForm& form) {
            Click(form, form.dxBarLargeButtonPeriodicidad);
            EXPECT_EQ(form.OK(), a.stored);
        });
        // Each attempt asked exactly one question.
        ASSERT_EQ(shown.size(), 1) << a.given;
        EXPECT_EQ(periodicity(), a.periodicity) << a.given;
        EXPECT_EQ(Scalar(exceptions).toInt(), a.exceptionsLeft) << a.given;
    }
    // Without changed occurrences there is nothing to ask.
    shown.clear();
    EXPECT_TRUE(EditStored(pattern, [&](TBrimcxSchedulerEventEditorForm& form) {
        Click(form, form.dxBarLargeButtonPeriodicidad);
        EXPECT_TRUE(form.OK());
    }));
    EXPECT_TRUE(shown.isEmpty());
    // The third run adds one more, 2 + 1 = 3, with no changed occurrences left and so no question.
    EXPECT_EQ(periodicity(), 3);
    SchedulerEditors::Current().RecurrenceEditor = nullptr;
}

TEST_F(EventEditor, DeletingAnEventTakesItsFilesWithIt) {
    const qint64 id = Post("Borrar", At(2024, 3, 6, 9));
    Execute(QString("INSERT INTO EVENTOS_ARCHIVOS (ID_EVENTOS, Nombre, Archivo, Tamano) VALUES (%1, 'a.txt', X'00', 0)").arg(id));
    // With answer set to mrNo, Eliminar leaves the editor open and the event in place.
    answer = mrNo;
    EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        Click(form, form.dxBarLargeButtonEliminar);
        EXPECT_TRUE(form.isVisible()) << "No keeps it";
    });
    EXPECT_EQ(Stored("Asunto", id).toString(), "Borrar");
    answer = mrYes;
    // With mrYes the editor closes itself after deleting, so the lambda does nothing more.
    EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) { Click(form, form.dxBarLargeButtonEliminar); }));
    EXPECT_EQ(Scalar(QString("SELECT COUNT(*) FROM EVENTOS WHERE ID_EVENTOS = %1").arg(id)).toInt(), 0);
    EXPECT_EQ(Scalar(QString("SELECT COUNT(*) FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS = %1").arg(id)).toInt(), 0);
}

TEST_F(EventEditor, AFinishedEventSwitchesBetweenDoneAndNotDone) {
    ASSERT_TRUE(EditNew("Llamada", [&](TBrimcxSchedulerEventEditorForm& form) { Click(form, form.ActionComoRealizada); }));
    const qint64 id = LastEventId();
    ASSERT_EQ(Stored("Realizado", id).toInt(), 1);
    // The event first switches to not done (0), then back to done (1).
    const std::pair<bool, int> switches[] = {{false, 0}, {true, 1}};
    for (const auto& [done, stored] : switches) {
        EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            Click(form, done ? form.ActionComoRealizada : form.ActionComoNoRealizada);
            EXPECT_FALSE(form.isVisible()) << "the choice stores and closes";
        }));
        EXPECT_EQ(Stored("Finalizado", id).toInt(), 1);
        EXPECT_EQ(Stored("Realizado", id).toInt(), stored) << done;
    }
}

// Notes that arrived as plain text from another calendar hold any character.
TEST_F(EventEditor, PlainNotesFromAnotherCalendarKeepEveryCharacter) {
    const QString notes = QString::fromUtf8("Reunión: 20 € — 会议");
    const qint64 id = Post("Importada", At(2024, 3, 6, 9));
    // Both columns get the same plain text, which is not RTF.
    Execute(QString("UPDATE EVENTOS SET MensajeTXT = '%1', Mensaje = '%1' WHERE ID_EVENTOS = %2").arg(notes).arg(id));
    Storage().Refresh();
    EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_EQ(form.DBRichViewEdit->toPlainText(), notes);
        Click(form, form.ActionPrioridadAlta);
        EXPECT_TRUE(form.OK());
    }));
    EXPECT_EQ(Stored("Mensaje", id).toString(), notes);
    // After storing, MensajeTXT is RTF whose plain text gives back every character.
    EXPECT_EQ(rtf::RtfReader::plainText(Stored("MensajeTXT", id).toString()), notes);
}

// The box lists main contacts only; an event of another contact (an additional contact's
// birthday, or a contact since removed) keeps its link unless the user changes the box.
struct ContactLinkCase {
    const char* name;
    // The contact key written into the event before it opens.
    int linked;
    const char* typed;    // null: the box is left as it opened
    const char* stored;   // "": no contact
};

TEST_F(EventEditor, StoringKeepsTheContactLinkTheBoxCannotShow) {
    // ParentID 1 makes Luis Ruiz an additional contact, which the box does not list.
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ParentID) VALUES (5, 'Luis Ruiz', 1)");
    // Key 99 belongs to no contact. A typed "" clears the box and stores no contact. "Ana Gil"
    // replaces the link with key 2.
    const ContactLinkCase cases[] = {
        {"additional contact", 5, nullptr, "5"},
        {"removed contact", 99, nullptr, "99"},
        {"main contact", 2, nullptr, "2"},
        {"main contact cleared", 2, "", ""},
        {"additional contact replaced", 5, "Ana Gil", "2"},
    };
    for (const ContactLinkCase& c : cases) {
        const qint64 id = Post(c.name, At(2024, 3, 6, 9));
        Execute(QString("UPDATE EVENTOS SET ID_CONTACTOS = %1 WHERE ID_EVENTOS = %2").arg(c.linked).arg(id));
        Storage().Refresh();
        EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            // setEditText runs only when typed is not null; an empty string still clears the box.
            if (c.typed) form.cxDBLookupComboBoxNombre->setEditText(QString::fromUtf8(c.typed));
            // The priority click gives the editor a change to store.
            Click(form, form.ActionPrioridadAlta);
            EXPECT_TRUE(form.OK()) << c.name;
        })) << c.name;
        EXPECT_EQ(Stored("ID_CONTACTOS", id).toString(), c.stored) << c.name;
    }
}

// The label box lists the activities of today; an event keeps a colour no activity has
// (an activity recoloured or removed since, or an imported event) until the user picks one.
struct LabelCase {
    const char* name;
    // The colour written into the event before it opens.
    qint64 stored;
    int picked;   // the box's row the user picks; -1: left as it opened
    const char* kept;
};

TEST_F(EventEditor, StoringKeepsALabelColourNoActivityHasUntilAnotherIsPicked) {
    // Row 0 is "none" and stores no colour; row 2 gives the colour 14772545. An unpicked box keeps
    // whatever colour was stored.
    const LabelCase cases[] = {
        {"activity colour", 14772545, -1, "14772545"},
        {"unknown colour", 12345, -1, "12345"},
        {"unknown colour, activity picked", 12345, 2, "14772545"},
        {"activity colour, none picked", 14772545, 0, ""},
        {"unknown colour, none picked", 12345, 0, ""},
    };
    for (const LabelCase& c : cases) {
        const qint64 id = Post(c.name, At(2024, 3, 6, 9));
        Execute(QString("UPDATE EVENTOS SET Color = %1 WHERE ID_EVENTOS = %2").arg(c.stored).arg(id));
        Storage().Refresh();
        EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            if (c.picked >= 0) {
                form.brimicbLabel->setCurrentIndex(c.picked);
                // setCurrentIndex alone does not emit activated, so the signal is sent by hand.
                emit form.brimicbLabel->activated(c.picked);   // as a person's pick
            }
            Click(form, form.ActionPrioridadAlta);
            EXPECT_TRUE(form.OK()) << c.name;
        })) << c.name;
        EXPECT_EQ(Stored("Color", id).toString(), c.kept) << c.name;
    }
}

}  // namespace

namespace {

// Dates and times typed into the start or end editors of an event from 6 March 2024, 10:15
// to 11:15, in the program's language, then Tab. A taken value shows in the language's short
// form, and a new start keeps the event's length, so the end never falls before it. A refused
// text or order is explained once (at Tab or at OK) and the window stays with the text; the
// user then types `retyped` and presses OK at once, which takes the value still being typed.
struct TypedDateCase {
    const char* language;
    const char* editor;
    const char* typed;
    const char* refused;   // the one message, or null when the typed date is taken
    const char* retyped;
    const char* shows;     // the editor's text after Tab, and after a refused OK
    QDateTime start, finish;
};
// "8-3-24" is read as 8 March 2024. The start moves there and the end follows to 11:15, keeping
// the hour. "070324" in the end editor moves only the end. "23.30" pushes the end to 0:30 the next
// day. "805" reads as 8:05. In English, "03/08/2024" is month first.
const TypedDateCase kTypedDates[] = {
    {"Español", "deStart", "080324", nullptr, nullptr, "08/03/2024", At(2024, 3, 8, 10, 15), At(2024, 3, 8, 11, 15)},
    {"Español", "deStart", "8-3-24", nullptr, nullptr, "08/03/2024", At(2024, 3, 8, 10, 15), At(2024, 3, 8, 11, 15)},
    {"Español", "deStart", "08/03/2024", nullptr, nullptr, "08/03/2024", At(2024, 3, 8, 10, 15), At(2024, 3, 8, 11, 15)},
    {"Español", "deStart", "2024-03-08", nullptr, nullptr, "08/03/2024", At(2024, 3, 8, 10, 15), At(2024, 3, 8, 11, 15)},
    {"English", "deStart", "03/08/2024", nullptr, nullptr, "03/08/2024", At(2024, 3, 8, 10, 15), At(2024, 3, 8, 11, 15)},
    {"Español", "deEnd", "070324", nullptr, nullptr, "07/03/2024", At(2024, 3, 6, 10, 15), At(2024, 3, 7, 11, 15)},
    {"Español", "deStart", "31/02/2024", "La fecha introducida no es válida. 31/02/2024", "8/3/24", "31/02/2024",
     At(2024, 3, 8, 10, 15), At(2024, 3, 8, 11, 15)},
    {"English", "deStart", "25/03/2024", "The date entered is not valid. 25/03/2024", "3/8/24", "25/03/2024",
     At(2024, 3, 8, 10, 15), At(2024, 3, 8, 11, 15)},
    {"Español", "deStart", "", "La fecha introducida no es válida.", "080324", "", At(2024, 3, 8, 10, 15),
     At(2024, 3, 8, 11, 15)},
    {"Español", "deEnd", "050324", "La fecha de fin es anterior a la de comienzo.", "070324", "05/03/2024",
     At(2024, 3, 6, 10, 15), At(2024, 3, 7, 11, 15)},
    {"Español", "teStart", "11:15", nullptr, nullptr, "11:15", At(2024, 3, 6, 11, 15), At(2024, 3, 6, 12, 15)},
    {"Español", "teStart", "805", nullptr, nullptr, "8:05", At(2024, 3, 6, 8, 5), At(2024, 3, 6, 9, 5)},
    {"Español", "teStart", "23.30", nullptr, nullptr, "23:30", At(2024, 3, 6, 23, 30), At(2024, 3, 7, 0, 30)},
    {"Español", "teEnd", "12:45", nullptr, nullptr, "12:45", At(2024, 3, 6, 10, 15), At(2024, 3, 6, 12, 45)},
    {"English", "teStart", "2:30 pm", nullptr, nullptr, "2:30 PM", At(2024, 3, 6, 14, 30), At(2024, 3, 6, 15, 30)},
    {"Español", "teStart", "25:00", "La hora introducida no es válida. 25:00", "1115", "25:00", At(2024, 3, 6, 11, 15),
     At(2024, 3, 6, 12, 15)},
    {"Español", "teEnd", "", "La hora introducida no es válida.", "12", "", At(2024, 3, 6, 10, 15), At(2024, 3, 6, 12, 0)},
};

TEST_F(EventEditor, DatesAndTimesAreTypedInTheLanguagesShortForm) {
    for (const TypedDateCase& c : kTypedDates) {
        // The name tells the cases apart in every failure message.
        const std::string name = std::string(c.language) + " " + c.editor + " '" + c.typed + "'";
        main->SetLanguage(QString::fromUtf8(c.language));
        const qint64 id = Post(QString::fromStdString(name), At(2024, 3, 6, 10, 15));
        shown.clear();
        EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            QApplication::setActiveWindow(&form);
            TypeDate(form, c.editor, QString::fromUtf8(c.typed));
            // Tab leaves the editor, so the typed text is taken or refused there.
            QTest::keyClick(DateLine(form, c.editor), Qt::Key_Tab);
            if (c.refused) {
                // Refused cases press OK too; a single message for both the Tab and the OK is
                // expected.
                Click(form, form.dxBarLargeButtonGuardaryCerrar);
                ASSERT_TRUE(form.isVisible()) << name;
                EXPECT_EQ(shown, QStringList{QString::fromUtf8(c.refused)}) << name;
                EXPECT_EQ(Stored("Comienzo", id).toString(), "2024-03-06 10:15:00") << name << ": nothing stored";
            }
            // Newer locale data puts a narrow space before AM/PM.
            EXPECT_EQ(DateLine(form, c.editor)->text().replace(QChar(0x202f), u' '), QString::fromUtf8(c.shows)) << name;
            if (c.refused) {
                shown.clear();
                // The new text is typed without Tab; the OK that follows must take it.
                TypeDate(form, c.editor, QString::fromUtf8(c.retyped));
            }
            Click(form, form.dxBarLargeButtonGuardaryCerrar);
            EXPECT_FALSE(form.isVisible()) << name;
        });
        // The final OK showed no message.
        EXPECT_TRUE(shown.isEmpty()) << name << ": " << shown.join(" | ").toStdString();
        EXPECT_EQ(Stored("Comienzo", id).toString(), c.start.toString("yyyy-MM-dd HH:mm:ss")) << name;
        EXPECT_EQ(Stored("Fin", id).toString(), c.finish.toString("yyyy-MM-dd HH:mm:ss")) << name;
    }
    // The language is put back to Spanish for the tests that follow.
    main->SetLanguage("Español");
}

// The recurrence's description and the agenda's dates speak the program's language, whatever
// the system locale (C here), and its times keep their separator.
struct LanguageTextsCase { const char* language; const char* description; const char* header; };
const LanguageTextsCase kLanguageTexts[] = {
    {"Español", "Tiene lugar todos los días efectiva el 06/03/2024 de 15:00 a 16:00.", "06 marzo 2024"},
    {"English", "Occurs every day effective 3/6/2024 from 3:00 PM to 4:00 PM.", "06 March 2024"},
    {"Deutsch", "Findet statt: jeden Tag gültig ab 06.03.2024 von 15:00 bis 16:00.", "06 März 2024"},
};

// The ribbon's activity row reads, left to right: "Actividad", the box's caption, the box.
TEST_F(EventEditor, TheActivityBoxShowsItsCaptionInTheRibbon) {
    // Each row lists the language, the caption left of the box's own caption, and the box's
    // caption.
    const char* const kRows[][3] = {{"Español", "Actividad", "Categoría:"}, {"English", "Activity", "Category:"}};
    for (const auto& row : kRows) {
        main->SetLanguage(QString::fromUtf8(row[0]));
        EditNew("Llamada", [&](TBrimcxSchedulerEventEditorForm& form) {
            QWidget* box = form.brimicbLabel;
            QStringList captions;
            // Only the visible direct child labels to the left of the box are collected.
            for (QLabel* label : box->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                if (label->isVisible() && label->x() < box->x()) captions << label->text();
            EXPECT_EQ(captions, (QStringList{QString::fromUtf8(row[1]), QString::fromUtf8(row[2])})) << row[0];
        });
    }
}

TEST_F(EventEditor, RecurrenceAndDatesFollowTheProgramsLanguageNotTheSystemLocale) {
    const qint64 id = Post("Reunión diaria", At(2024, 3, 6, 15), /*daily=*/true);
    for (const LanguageTextsCase& c : kLanguageTexts) {
        // The default locale is reset to C on every pass, so only the program's language can
        // produce these texts.
        QLocale::setDefault(QLocale::c());
        main->SetLanguage(QString::fromUtf8(c.language));
        EXPECT_EQ(agenda->LabelTextDate->text(), QString::fromUtf8(c.header)) << c.language;
        QString description;
        EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            description = form.findChild<QLabel*>("lbRecurrence")->text();
        });
        description.replace(QChar(0x202f), u' ');   // a narrow space before AM/PM in newer locale data
        EXPECT_EQ(description, QString::fromUtf8(c.description)) << c.language;
    }
}

}  // namespace

namespace {

// "Cerrar", Esc and the close box ask before a changed event is dropped: Yes stores it,
// No drops it, Cancel keeps the window; an event left as it was closes without a word.
TEST_F(EventEditor, ClosingAChangedEventAsksFirst) {
    using Close = std::function<void(TBrimcxSchedulerEventEditorForm&)>;
    // Three ways to close: the Cerrar button, Esc, and the window's close box.
    const std::pair<const char*, Close> ways[] = {
        {"Cerrar", [](TBrimcxSchedulerEventEditorForm& form) { Click(form, form.dxBarLargeButtonCancelar); }},
        // Pressed wherever the keyboard is: as the window opened it, or in the subject typed in.
        {"Esc", [](TBrimcxSchedulerEventEditorForm& form) {
             QApplication::setActiveWindow(&form);
             ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
             // Pending events run before Esc, so the keyboard sits where the opened window left
             // it.
             QCoreApplication::processEvents();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
         }},
        {"close box", [](TBrimcxSchedulerEventEditorForm& form) { form.close(); }},
    };
    for (const auto& [way, close] : ways) {
        const qint64 untouched = Post("Sin cambios", At(2024, 3, 6, 8));
        shown.clear();
        bool stillOpen = true;
        // The init-capture copies the structured binding, which a lambda cannot capture by name in
        // C++17.
        EditStored(untouched, [&, close = close](TBrimcxSchedulerEventEditorForm& form) {
            close(form);
            // Visibility is read inside the lambda, while the form still exists.
            stillOpen = form.isVisible();
        });
        EXPECT_FALSE(stillOpen) << way;
        EXPECT_TRUE(shown.isEmpty()) << way;

        // Each way is tried with each of the three replies, on a fresh event each time.
        for (const int reply : {mrYes, mrNo, mrCancel}) {
            const qint64 id = Post("Reunión", At(2024, 3, 6, 9));
            shown.clear();
            answer = reply;
            EditStored(id, [&, close = close](TBrimcxSchedulerEventEditorForm& form) {
                QLineEdit* subject = form.findChild<QLineEdit*>("teSubject");
                subject->setFocus();
                QTest::keyClick(subject, Qt::Key_End);
                QTest::keyClicks(subject, " con Ana");
                close(form);
                stillOpen = form.isVisible();
            });
            EXPECT_EQ(shown, QStringList{"¿Desea guardar los cambios?"}) << way << ' ' << reply;
            // Only Cancel keeps the window open.
            EXPECT_EQ(stillOpen, reply == mrCancel) << way << ' ' << reply;
            EXPECT_EQ(Stored("Asunto", id).toString(), reply == mrYes ? "Reunión con Ana" : "Reunión") << way << ' ' << reply;
        }
    }
}

}  // namespace

namespace {

// After a click on a command of the editor's ribbon, the sentence the user goes on typing
// lands in the notes, and none of its keys runs a command or opens a window.
// The ribbon's list boxes typed into by name, as a person types (the window's events between
// keys): the value with spaces is chosen whole, in the box, with its list opened by a click
// or closed; Enter then hands the keyboard back to the notes, which took none of the keys.
TEST_F(EventEditor, TheRibbonsListBoxesTakeAValueTypedByName) {
    struct Case { const char* box; const char* typed; const char* column; const char* stored; };
    // Each value contains spaces, and each has the column and stored value it should produce:
    // "Fuera de la oficina" stores Estado 3.
    const Case cases[] = {
        {"brimcbShowTimeAs", "Fuera de la oficina", "Estado", "3"},
        {"brimicbLabel", "Reunión", "Color", "14772545"},
    };
    const qint64 id = Post("Visita", At(2024, 3, 6, 9));
    // Each box is tried with its list closed and with it open.
    for (const bool listOpen : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.box) + (listOpen ? ", list open" : ", list closed"));
            // Both columns are reset before each pass, so the stored value comes from the typing
            // alone.
            Execute(QString("UPDATE EVENTOS SET Estado = 0, Color = NULL WHERE ID_EVENTOS = %1").arg(id));
            Storage().Refresh();
            EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
                QApplication::setActiveWindow(&form);
                ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
                QTextEdit* notes = form.DBRichViewEdit;
                // A click in the notes starts the keyboard there, before the box is clicked.
                QTest::mouseClick(notes->viewport(), Qt::LeftButton);
                const QString notesBefore = notes->toPlainText();
                auto* box = form.findChild<QComboBox*>(c.box);
                ASSERT_TRUE(box);
                QTest::mouseClick(box, Qt::LeftButton);   // opens its list
                if (!listOpen) {
                    // F4 closes the list that the click opened.
                    Keyboard::Press(Qt::Key_F4);
                    // The window system never took the window's activation for the list; the offscreen one does.
                    QApplication::processEvents();
                    // The form is made active again, since the offscreen platform gave the
                    // activation to the list.
                    QApplication::setActiveWindow(&form);
                    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
                }
                ASSERT_EQ(bool(QApplication::activePopupWidget()), listOpen);
                // The keys go to the list's window while the list is open, and to the form
                // otherwise.
                ASSERT_EQ(Keyboard::Holder()->window(), listOpen ? box->view()->window() : &form);
                for (const QChar key : QString::fromUtf8(c.typed)) {
                    // Each key is followed by the window's events, as with a person typing.
                    Keyboard::Type(QString(key));
                    QApplication::processEvents();
                }
                EXPECT_EQ(Keyboard::Holder()->window(), listOpen ? box->view()->window() : &form) << "the keys stayed in the box";
                Keyboard::Press(Qt::Key_Return);   // in an open list, closes it on the value typed
                QApplication::processEvents();
                if (listOpen) {
                    QApplication::setActiveWindow(&form);
                    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
                }
                EXPECT_EQ(box->currentText(), QString::fromUtf8(c.typed));
                // After Return, the keyboard is back in the notes, which still hold their earlier
                // text.
                EXPECT_EQ(QApplication::focusWidget(), notes);
                EXPECT_EQ(notes->toPlainText(), notesBefore);
                EXPECT_TRUE(form.OK());
            }));
            EXPECT_EQ(Stored(c.column, id).toString(), c.stored);
        }
}

TEST_F(EventEditor, TypingAfterARibbonCommandGoesIntoTheNotes) {
    // A printer to go to, so that Imprimir opens its dialog rather than the question about PDF.
    const PrinterLookup printers = SetPrinterLookup([] { return true; });
    int printDialogs = 0;
    // The responder counts each print dialog and cancels it.
    const PrintDialogResponder previousPrint = SetPrintDialogResponder([&](QPrinter&, QWidget*) {
        ++printDialogs;
        return false;
    });
    const qint64 id = Post("Reunión rápida", At(2024, 3, 6, 9));
    // The commands cover two text formats, printing and priority.
    for (const char* command : {"dxBarButtonBold", "dxBarButtonBullets", "dxBarLargeButtonImprimir", "ActionPrioridadAlta"}) {
        EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            QApplication::setActiveWindow(&form);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            QTextEdit* notes = form.DBRichViewEdit;
            QTest::mouseClick(notes->viewport(), Qt::LeftButton);
            ASSERT_EQ(QApplication::focusWidget(), notes);
            ClickBarCommand(form, QString::fromLatin1(command));
            // The windows shown and the dialog count are recorded before typing, so any window the
            // keys opened would show up as a difference.
            const QList<QWidget*> windows = ShownWindows();
            const int dialogs = printDialogs;
            TypeOnKeyboard(kTypedSentence);
            EXPECT_TRUE(notes->toPlainText().endsWith(kTypedSentence)) << command << ": " << notes->toPlainText().toStdString();
            EXPECT_EQ(ShownWindows(), windows) << command;
            EXPECT_EQ(printDialogs, dialogs) << command;
            EXPECT_TRUE(shown.isEmpty()) << command << ": " << shown.join(u'\n').toStdString();
        });
    }
    SetPrintDialogResponder(previousPrint);
    SetPrinterLookup(printers);
}

}  // namespace

namespace {

// Notes of 50 MB that another program stored open as their beginning, read-only, saying
// so; storing the event after another change keeps the notes whole.
TEST_F(EventEditor, NotesFarTooLongOpenAsTheirBeginningAndStayStoredWhole) {
    const qint64 id = Post("Importado", At(2024, 3, 6, 9));
    // "Punto " is 6 characters, repeated 50,000,000 / 6 = 8,333,333 times: 49,999,998 characters.
    const QString huge = QStringLiteral("Punto ").repeated(50 * 1000 * 1000 / 6);
    {
        // A separate connection writes the notes with bound parameters. It closes at the end of
        // the block, before the storage is refreshed.
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute("UPDATE EVENTOS SET Mensaje = ?, MensajeTXT = ? WHERE ID_EVENTOS = ?", {huge, huge, id}));
    }
    ASSERT_TRUE(Storage().Refresh());
    EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        // Only the first kLongestText characters are shown; the notice counts them as 100.000.
        EXPECT_EQ(form.DBRichViewEdit->toPlainText(), huge.left(kLongestText));
        EXPECT_TRUE(form.DBRichViewEdit->isReadOnly());
        auto* notice = form.findChild<QLabel*>("LabelNotesTooLong");
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), "Este texto es demasiado largo para editarlo aquí: se muestran sus primeros 100.000 caracteres.");
        // A priority change gives OK something to store besides the notes.
        Click(form, form.ActionPrioridadAlta);
        Click(form, form.dxBarLargeButtonGuardaryCerrar);
        EXPECT_FALSE(form.isVisible());
    });
    // Both columns keep the full length of the huge text, and Prioridad is 1.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT length(Mensaje) || ' ' || length(MensajeTXT) || ' ' || Prioridad FROM EVENTOS "
                                    "WHERE ID_EVENTOS = %1").arg(id)).toString(),
              QStringLiteral("%1 %1 1").arg(huge.size()));
}

}  // namespace
