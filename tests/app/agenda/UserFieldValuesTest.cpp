// The event editor's user fields: a date or number refused when its field was left, then
// each way the editor saves: "Guardar y cerrar", and "Cerrar", Escape or the close box
// answered with "Sí". None stores the event while the field shows what will not be stored:
// the editor stays with the cursor in the field and the reason said; mended, it is stored.
// A number typed with the other decimal mark is stored as typed, and one only visited keeps
// every digit it had. Keys go one at a time to whatever has the keyboard.
#include "app/agenda/EventsFixture.h"
#include "platform/editors/DataEditors.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "app/QtPrinters.h"

namespace {

void Keys(const QString& text) {
    for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
}
void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(QApplication::focusWidget(), key, modifiers); }

class EventRefusedValues : public EventsFixture {
protected:
    void BeforeWindows() override {
        Execute("ALTER TABLE EVENTOS ADD COLUMN Alta DATETIME");
        Execute("ALTER TABLE EVENTOS ADD COLUMN Importe FLOAT");
        Execute("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('EVENTOS', 'Alta', 'Fecha', 'Alta'), "
                "('EVENTOS', 'Importe', 'Número', 'Importe')");
    }
    static QLineEdit* LineOf(TBrimcxSchedulerEventEditorForm& form, const char* name) {
        auto* editor = form.findChild<DataEditor*>(name);
        EXPECT_TRUE(editor) << name;
        if (!editor) return nullptr;
        auto* line = qobject_cast<QLineEdit*>(editor->Control());
        return line ? line : editor->Control()->findChild<QLineEdit*>();
    }
    // Clicked into, everything selected, then typed.
    static void TypeInto(QLineEdit* line, const QString& text) {
        QTest::mouseClick(line, Qt::LeftButton);
        Key(Qt::Key_A, Qt::ControlModifier);
        Keys(text);
    }
};

enum class Save { GuardarYCerrar, CerrarSi, EscapeSi, CloseBoxSi };
const std::pair<Save, const char*> kSaves[] = {{Save::GuardarYCerrar, "Guardar y cerrar"},
                                               {Save::CerrarSi, "Cerrar, Sí"},
                                               {Save::EscapeSi, "Escape, Sí"},
                                               {Save::CloseBoxSi, "close box, Sí"}};

struct RefusedField {
    const char* editor;
    const char* column;
    const char* typed;
    const char* said;
    const char* mended;
    const char* stored;   // once mended, as SQLite gives it back
};
const RefusedField kFields[] = {
    {"EVENTOSAlta", "Alta", "31/02/2024", "La fecha introducida no es válida. 31/02/2024", "28/02/2024",
     "2024-02-28 00:00:00"},
    {"EVENTOSImporte", "Importe", "123456789012345678901234567890",
     "El campo 'Importe' no puede guardar exactamente el número 123456789012345678901234567890: guarda hasta 15 cifras "
     "significativas.",
     "12.5", "12.5"},
};

TEST_F(EventRefusedValues, NoWayOfSavingStoresWhatAFieldRefused) {
    for (const RefusedField& field : kFields)
        for (const bool newEvent : {false, true})
            for (const auto& [save, saveName] : kSaves) {
                SCOPED_TRACE(std::string(field.editor) + (newEvent ? ", a new event, " : ", a stored event, ") + saveName);
                const qint64 stored = Post("Reunión", At(2024, 3, 6, 9));
                Execute(QString("UPDATE EVENTOS SET Alta = '2020-01-01 00:00:00', Importe = 3 WHERE ID_EVENTOS = %1").arg(stored));
                Storage().Refresh();
                const qint64 lastBefore = LastEventId();
                const QVariant before = Stored(field.column, stored);
                answer = mrYes;
                bool saved = false;
                const auto steps = [&](TBrimcxSchedulerEventEditorForm& form) {
                    QApplication::setActiveWindow(&form);
                    QCoreApplication::processEvents();
                    QLineEdit* line = LineOf(form, field.editor);
                    ASSERT_TRUE(line);
                    TypeInto(line, field.typed);
                    shown.clear();
                    QTest::mouseClick(form.findChild<QLineEdit*>("teLocation"), Qt::LeftButton);   // elsewhere
                    EXPECT_EQ(shown, QStringList{field.said}) << "said as the field is left";
                    QCoreApplication::processEvents();   // the save is the user's next step
                    shown.clear();
                    switch (save) {
                    case Save::GuardarYCerrar: Click(form, form.dxBarLargeButtonGuardaryCerrar); break;
                    case Save::CerrarSi: Click(form, form.dxBarLargeButtonCancelar); break;
                    case Save::EscapeSi: Key(Qt::Key_Escape); break;
                    case Save::CloseBoxSi: form.close(); break;
                    }
                    shown.removeAll("¿Desea guardar los cambios?");
                    ASSERT_TRUE(form.isVisible()) << "nothing stored, nothing closed";
                    EXPECT_EQ(shown, QStringList{field.said});
                    EXPECT_EQ(QApplication::focusWidget(), line) << "the cursor waits in the field";
                    EXPECT_EQ(line->text(), field.typed);
                    EXPECT_EQ(LastEventId(), lastBefore);
                    EXPECT_EQ(Stored(field.column, stored), before);

                    Key(Qt::Key_A, Qt::ControlModifier);
                    Keys(field.mended);
                    shown.clear();
                    Click(form, form.dxBarLargeButtonGuardaryCerrar);
                    saved = !form.isVisible();
                    EXPECT_EQ(shown, QStringList());
                };
                if (newEvent) EditNew("Nuevo", steps);
                else EditStored(stored, steps);
                EXPECT_TRUE(saved);
                EXPECT_EQ(Scalar(QString("SELECT %1 FROM EVENTOS WHERE ID_EVENTOS = %2")
                                     .arg(field.column)
                                     .arg(newEvent ? LastEventId() : stored))
                              .toString(),
                          field.stored);
            }
}

// A date field is stored as every date-time is, with its time; a date stored alone (as older
// versions wrote it) reads back the same, and a save stores it in the full form.
TEST_F(EventRefusedValues, ADateIsStoredWithItsTimeAndReadInEitherForm) {
    for (const char* before : {"2024-02-28", "2024-02-28 00:00:00"}) {
        SCOPED_TRACE(before);
        const qint64 id = Post("Alta", At(2024, 3, 6, 9));
        Execute(QString("UPDATE EVENTOS SET Alta = '%1' WHERE ID_EVENTOS = %2").arg(before).arg(id));
        Storage().Refresh();
        EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            QApplication::setActiveWindow(&form);
            EXPECT_EQ(LineOf(form, "EVENTOSAlta")->text(), "28/02/2024");
            TypeInto(form.findChild<QLineEdit*>("teLocation"), "Sala 2");
            Click(form, form.dxBarLargeButtonGuardaryCerrar);
        }));
        EXPECT_EQ(Stored("Alta", id).toString(), "2024-02-28 00:00:00");
        EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            QApplication::setActiveWindow(&form);
            TypeInto(LineOf(form, "EVENTOSAlta"), "1/3/2024");
            Key(Qt::Key_Tab);
            Click(form, form.dxBarLargeButtonGuardaryCerrar);
        }));
        EXPECT_EQ(Stored("Alta", id).toString(), "2024-03-01 00:00:00");
    }
    EXPECT_EQ(shown, QStringList());
}

// Spanish: "12.5" is twelve and a half, never 125; a value of thirty digits, stored by another
// program, only visited and stored with the rest, keeps every digit.
TEST_F(EventRefusedValues, ANumberIsStoredAsTypedAndAVisitChangesNothing) {
    const qint64 id = Post("Presupuesto", At(2024, 3, 6, 9));
    Execute(QString("UPDATE EVENTOS SET Importe = 1.2345678901234568e29 WHERE ID_EVENTOS = %1").arg(id));
    Storage().Refresh();
    const QString before = Scalar(QString("SELECT quote(Importe) FROM EVENTOS WHERE ID_EVENTOS = %1").arg(id)).toString();
    EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        QApplication::setActiveWindow(&form);
        QLineEdit* number = LineOf(form, "EVENTOSImporte");
        ASSERT_TRUE(number);
        EXPECT_EQ(number->text(), "123.456.789.012.345.680.000.000.000.000");
        QTest::mouseClick(number, Qt::LeftButton);
        Key(Qt::Key_Tab);
        EXPECT_EQ(number->text(), "123.456.789.012.345.680.000.000.000.000");
        TypeInto(form.findChild<QLineEdit*>("teLocation"), "Sala 2");
        Click(form, form.dxBarLargeButtonGuardaryCerrar);
    }));
    EXPECT_EQ(Scalar(QString("SELECT quote(Importe) FROM EVENTOS WHERE ID_EVENTOS = %1").arg(id)).toString(), before);
    EXPECT_EQ(Stored("Ubicacion", id).toString(), "Sala 2");

    EXPECT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        QApplication::setActiveWindow(&form);
        TypeInto(LineOf(form, "EVENTOSImporte"), "12.5");
        Key(Qt::Key_Tab);
        EXPECT_EQ(LineOf(form, "EVENTOSImporte")->text(), "12,5");
        Click(form, form.dxBarLargeButtonGuardaryCerrar);
    }));
    EXPECT_EQ(Stored("Importe", id).toDouble(), 12.5);
    EXPECT_EQ(shown, QStringList());
}

}  // namespace
