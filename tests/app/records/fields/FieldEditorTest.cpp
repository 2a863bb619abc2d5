// The field editor over the database files the build makes, driven as a person drives it
// (toolbar, typing in the grid's cells, Tab), and the windows opened afterwards: the
// list's grid shows the new column with its label and the record form offers its editor.
// The sqlite3 tool says what the database file holds.
#include "app/shell/BuiltInstallation.h"
#include "app/records/fields/UserFieldSteps.h"
#include "records/CustomFields.h"
#include "shell/FileDialogs.h"
#include "records/UnitFrameCampos.h"
#include "records/UnitTBrimDBFormList.h"
#include "peers/RunProgram.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"
#include "platform/shell/ActionList.h"
#include "platform/shell/LayoutControl.h"

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>
#include "app/QtPrinters.h"

namespace {

// Each test starts a built installation in Spanish and opens the field editor frame. Messages are
// recorded and answered by their text, not from a queue.
class FieldEditor : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        Start("Español");
        // An OK-only box is answered OK. A question beginning with the delete-field wording is
        // answered Yes, and any other question is answered No.
        previous = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            messages << request.text;
            details << request.details;
            if (request.buttons == MsgButtons::Ok) return int(mrOk);
            // Deleting a field is meant; a record form given up is not saved.
            return request.text.startsWith("¿Desea eliminar") ? int(mrYes) : int(mrNo);
        });
        OpenFrame();
    }
    void TearDown() override {
        // The frame goes before the responder is restored, so any message raised while it closes
        // still reaches this test's recorder.
        frame.reset();
        SetMessageDlgResponder(previous);
    }
    void OpenFrame() {
        frame = std::make_unique<TFrameCampos>();
        frame->resize(760, 300);
        // Shown and made the active window so that key clicks and mouse clicks at visualRect
        // positions reach the grid.
        frame->show();
        QApplication::setActiveWindow(frame.get());
    }
    GridView& Grid() { return *frame->cxGrid1DBTableViewCampos; }
    QModelIndex Cell(const char* field) {
        // The record number of QueryCampos is mapped to its grid row and the field to its column,
        // which gives the cell of the current record.
        return Grid().Model()->index(Grid().Model()->RowOfRecNo(frame->QueryCampos->recNo()), Grid().ColumnOfField(field));
    }
    void Type(const char* field, const QString& text) { TypeInFieldCell(*frame, field, text); }
    void AddRow(const QString& table, const QString& name, const QString& kind, const QString& label) {
        AddFieldRow(*frame, table, name, kind, label);
    }
    QString Sqlite(const QString& sql) {
        // Runs the external sqlite3 tool in batch mode on the data file, so the result is what is
        // on disk; a non-zero exit fails the test. Output is one line per row with columns
        // separated by '|', trimmed.
        const ProgramResult r = runProgram("sqlite3", {"-batch", folder.dataFile("DB.mdb"), sql});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out.trimmed();
    }
    QString Columns(const char* table) {
        return Sqlite(QString("SELECT group_concat(name || ' ' || type, ', ') FROM pragma_table_info('%1')").arg(table));
    }
    // Runs SQL through the application's own connection, without going through the field editor.
    bool Run(const QString& sql) { return main->Connection().execute(sql); }

    std::unique_ptr<TFrameCampos> frame;
    QStringList messages;
    QStringList details;   // the engine's words behind each message's details button
    MessageDlgResponder previous;
};

TEST_F(FieldEditor, ADateColumnReachesTheListsAndFormsOpenedAfterwards) {
    // One row typed into the editor must both alter CONTACTOS and store the definition in CAMPOS,
    // with no message on the way.
    AddRow("CONTACTOS", "Aniversario", "Fecha", "Aniversario");
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_TRUE(Columns("CONTACTOS").endsWith(", Aniversario DATETIME")) << Columns("CONTACTOS").toStdString();
    EXPECT_EQ(Sqlite("SELECT Tabla, Campo, Tipo, Etiqueta FROM CAMPOS"), "CONTACTOS|Aniversario|Fecha|Aniversario");
    // Once the row is stored, no column is left waiting to be added.
    EXPECT_FALSE(frame->PendingNewColumn);

    auto list = OpenContacts();
    GridView& grid = *list->cxGrid1DBTableView1;
    const int column = grid.ColumnOfField("Aniversario");
    ASSERT_GE(column, 0);
    EXPECT_FALSE(grid.isColumnHidden(column));
    EXPECT_EQ(grid.model()->headerData(column, Qt::Horizontal).toString(), "Aniversario");
    const std::vector<int> cardRows = list->cxGrid1DBCardsView->ShownColumns();
    // ShownColumns holds grid column indexes, so the card view is checked with the table view's
    // index.
    EXPECT_NE(std::find(cardRows.begin(), cardRows.end(), column), cardRows.end()) << "the cards show it too";

    auto* date = list->ChildForm->findChild<DbDateEdit*>("CONTACTOSAniversario");
    ASSERT_TRUE(date) << "the record form offers a date editor";
    LayoutItem* item = list->ChildForm->dxLayoutControl->FindItem("LayoutCONTACTOSAniversario");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Caption(), "Aniversario:");
    EXPECT_EQ(item->Control(), date);

    // A new contact with its anniversary; the user moves the editor into the first group with F2.
    list->ChildForm->dxLayoutControl->SetCustomizer(
        [](LayoutControl& control) { control.MoveItem("LayoutCONTACTOSAniversario", "GroupGeneral", 0); });
    // The customizer moves the item to the front of GroupGeneral; accept stores the form, and the
    // second form opened below checks that the move was kept.
    WithRecordForm(*list, list->DataSetInsert1, [&](TBrimDBForm& form) {
        EXPECT_TRUE(date->isEnabled());
        QTest::keyClicks(form.findChild<DbTextEdit*>("Nombre")->Line(), "Ana");
        QApplication::setActiveWindow(&form);
        QTest::keyClicks(date->DateEdit()->Line(), "17/5/20");   // typed as every date of the language
        QTest::keyClick(date->DateEdit()->Line(), Qt::Key_Return);
        QTest::keyClick(&form, Qt::Key_F2);
        form.accept();
    });
    // Day first with a two-digit year: 17/5/20 is stored as 2020-05-17 00:00:00 in the DATETIME
    // column.
    EXPECT_EQ(Sqlite("SELECT Aniversario FROM CONTACTOS WHERE Nombre = 'Ana'"), "2020-05-17 00:00:00");
    // The first list is destroyed before the second opens, so the second form starts from what was
    // stored, not from the window still open.
    list.reset();

    auto again = OpenContacts();
    WithRecordForm(*again, again->DataSetInsert1, [](TBrimDBForm& form) {
        LayoutGroup* general = form.dxLayoutControl->FindGroup("GroupGeneral");
        ASSERT_TRUE(general);
        ASSERT_FALSE(general->Members().empty());
        EXPECT_EQ(general->Members().front()->objectName(), "LayoutCONTACTOSAniversario") << "back where the user put it";
    });
}

TEST_F(FieldEditor, TheRecordFormBuildsAnEditorPerKindInCamposOrder) {
    // Columns are added straight through SQL and no field editor runs, so only the CAMPOS rows
    // decide what the form builds.
    ASSERT_TRUE(Run("ALTER TABLE CONTACTOS ADD COLUMN Metal VARCHAR(255)"));
    ASSERT_TRUE(Run("ALTER TABLE CONTACTOS ADD COLUMN Pais2 VARCHAR(255)"));
    ASSERT_TRUE(Run("ALTER TABLE CONTACTOS ADD COLUMN Foto VARCHAR(255)"));
    ASSERT_TRUE(Run("ALTER TABLE CONTACTOS ADD COLUMN VIP BIT"));
    // Valores holds either literal items separated by CR LF (Metal gives Oro and Plata) or a
    // SELECT whose rows become the items (Pais2).
    const char* rows[] = {
        "('CONTACTOS', 'Metal', 'Texto', 'Metal', 'Oro' || char(13, 10) || 'Plata', NULL)",
        "('CONTACTOS', 'Pais2', 'Texto', 'País', 'SELECT Nombre FROM PAISES ORDER BY ID_PAISES, ID_IDIOMAS', NULL)",
        "('CONTACTOS', 'Foto', 'Imagen', 'Foto', NULL, NULL)",
        "('CONTACTOS', 'VIP', 'Sí/No', 'Cliente VIP', NULL, NULL)",
        "('CONTACTOS', 'Fantasma', 'Texto', 'Fantasma', NULL, NULL)",     // its column is missing
        "('CONTACTOS', 'Raro', 'Desconocido', 'Raro', NULL, NULL)",       // no editor for this kind
        "('EVENTOS', 'Sala', 'Texto', 'Sala', NULL, NULL)",               // another table's
    };
    for (const char* row : rows)
        ASSERT_TRUE(Run(QString("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta, Valores, Componente) VALUES ") + row));
    // A small image file in the data folder, for the file dialog to return when the picture is
    // double-clicked.
    QImage picture(12, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString photo = folder.dataFile("ana.png");
    ASSERT_TRUE(picture.save(photo));

    // Opened with a design item for Metal, which is why Metal is not among the groups appended at
    // the end below.
    auto list = OpenContacts("LayoutCONTACTOSMetal");
    TBrimDBForm& form = *list->ChildForm;
    EXPECT_EQ(form.dxLayoutControl->FindItem("LayoutCONTACTOSMetal")->Control(), form.findChild<QWidget*>("CONTACTOSMetal"))
        << "the design's item takes the editor";
    auto* metal = form.findChild<DbComboBox*>("CONTACTOSMetal");
    auto* pais = form.findChild<DbComboBox*>("CONTACTOSPais2");
    ASSERT_TRUE(metal && pais);
    EXPECT_EQ(metal->Items(), QStringList({"Oro", "Plata"}));
    // Pais2's items must match the select's rows line for line, compared with the same query run
    // by sqlite3.
    EXPECT_EQ(pais->Items().join('\n'), Sqlite("SELECT Nombre FROM PAISES ORDER BY ID_PAISES, ID_IDIOMAS"));
    // Neither an unknown kind nor another table's definition gets an editor.
    EXPECT_FALSE(form.findChild<QWidget*>("CONTACTOSRaro"));
    EXPECT_FALSE(form.findChild<QWidget*>("EVENTOSSala"));
    auto* vip = form.findChild<DbCheckBox*>("CONTACTOSVIP");
    ASSERT_TRUE(vip);
    EXPECT_EQ(vip->CheckBox()->text(), "Cliente VIP");
    EXPECT_EQ(form.dxLayoutControl->FindItem("LayoutCONTACTOSVIP")->Caption(), "") << "a check box carries its own caption";
    // One group each, at the end of the form, in CAMPOS order.
    QStringList groups;
    for (QWidget* member : form.dxLayoutControl->Root()->Members()) groups << member->objectName();
    // Only the last four members of the root are checked. Metal sits in the design's item and Raro
    // and Sala get no editor, so the remaining four groups follow CAMPOS order.
    EXPECT_EQ(groups.mid(groups.size() - 4), QStringList({"LayoutGroupCONTACTOSPais2",
                                                          "LayoutGroupCONTACTOSFoto", "LayoutGroupCONTACTOSVIP",
                                                          "LayoutGroupCONTACTOSFantasma"}));

    // Every file dialog is answered with the image path, so the double-click below picks the file
    // without a person; the earlier responder is put back once the form closes.
    const auto previousDialogs = SetFileDialogResponder([&](const FileDialogRequest&) { return photo; });
    WithRecordForm(*list, list->DataSetInsert1, [&](TBrimDBForm& f) {
        auto* fantasma = f.findChild<DataEditor*>("CONTACTOSFantasma");
        ASSERT_TRUE(fantasma);
        EXPECT_FALSE(fantasma->isEnabled()) << "bound to a column that does not exist";
        f.findChild<DbTextEdit*>("Nombre")->SetEditValue(QString("Luis"));
        metal->ComboBox()->setFocus();
        // Down on the focused combo selects its first item, Oro, which the stored row is checked
        // for below.
        QTest::keyClick(metal->ComboBox(), Qt::Key_Down);
        auto* image = f.findChild<DbImage*>("CONTACTOSFoto");
        ASSERT_TRUE(image);
        QTest::mouseDClick(image->Picture(), Qt::LeftButton);
        // The image editor puts the file's path, not its contents, into the buffer's Foto column.
        EXPECT_EQ(list->ClientDataSetMaster->master()->value("Foto").toString(), photo);
        f.accept();
    });
    SetFileDialogResponder(previousDialogs);
    // Both columns are joined in SQL so that one comparison checks them together.
    EXPECT_EQ(Sqlite("SELECT Metal || '|' || Foto FROM CONTACTOS WHERE Nombre = 'Luis'"), "Oro|" + photo);
}

TEST_F(FieldEditor, AValuesSelectThatFailsStopsTheEditorsAndSaysWhy) {
    ASSERT_TRUE(Run("ALTER TABLE CONTACTOS ADD COLUMN Zona VARCHAR(255)"));
    // The values SELECT reads a table that does not exist.
    ASSERT_TRUE(Run("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta, Valores) VALUES "
                    "('CONTACTOS', 'Zona', 'Texto', 'Zona', 'SELECT Nombre FROM NOEXISTE')"));
    auto list = OpenContacts();
    // The field whose values cannot be read gets no editor and raises exactly one message; its
    // details carry the engine's error naming the table.
    EXPECT_FALSE(list->ChildForm->findChild<QWidget*>("CONTACTOSZona"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("No se puede leer la lista de valores del campo 'Zona'.")) << messages[0].toStdString();
    EXPECT_TRUE(details[0].contains("NOEXISTE")) << details[0].toStdString();
}

TEST_F(FieldEditor, AStartMendsDefinitionsThatDescribeNoColumnOfTheirOwn) {
    // Sector is added through the editor, so it is the one definition that has a column of its
    // own.
    AddRow("CONTACTOS", "Sector", "Texto", "Sector");
    // Both columns get values so that the later comparison shows no data was lost.
    ASSERT_TRUE(Run("UPDATE CONTACTOS SET Ciudad = 'Madrid', Sector = 'Hostelería'"));
    // What an older version let in: a program column, a second definition of one column,
    // a definition whose column a kill kept from coming.
    for (const char* row : {"('CONTACTOS', 'Ciudad', 'Texto', 'Ciudad extra')", "('CONTACTOS', 'SECTOR', 'Texto', 'Otra vez')",
                            "('EVENTOS', 'Perdido', 'Fecha', 'Perdido')"})
        ASSERT_TRUE(Run(QString("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ") + row));
    // Columns and contents are captured before the restart so that the restart can be shown to
    // change CAMPOS alone.
    const QString columns = Columns("CONTACTOS") + " / " + Columns("EVENTOS");
    const QString contacts = Sqlite("SELECT * FROM CONTACTOS");
    messages.clear();
    frame.reset();
    // The frame is closed and the installation started again; the start is what removes the three
    // definitions.
    Start("Español");
    QCoreApplication::processEvents();   // said once the start is over
    // Only Sector survives. SECTOR differs from Sector only in case and still counts as a second
    // definition of the same column.
    EXPECT_EQ(Sqlite("SELECT Tabla, Campo FROM CAMPOS"), "CONTACTOS|Sector");
    EXPECT_EQ(Columns("CONTACTOS") + " / " + Columns("EVENTOS"), columns) << "no column is touched";
    EXPECT_EQ(Sqlite("SELECT * FROM CONTACTOS"), contacts);
    ASSERT_EQ(messages.size(), 1) << messages.join(" / ").toStdString();
    // One message lists the removed definitions as Table.Field, separated by commas, in the order
    // shown.
    EXPECT_TRUE(messages[0].endsWith(": CONTACTOS.Ciudad, CONTACTOS.SECTOR, EVENTOS.Perdido")) << messages[0].toStdString();
    messages.clear();
    // A second start finds nothing to mend and says nothing, so the message is not repeated on
    // every start.
    Start("Español");
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty()) << "said once: " << messages.join(" / ").toStdString();
}

// Keys go one at a time to whatever has the keyboard, clicks to the field under the pointer.
void Keys(const QString& text) {
    // Each character is sent as a single char key click, so this is used only with plain ASCII
    // text such as letters, digits, '/' and '-'.
    for (const QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// A date or number a field cannot hold is refused with its reason, when the field is left
// as on Aceptar, and stays to be mended; the keys then go to the field clicked.
TEST_F(FieldEditor, AValueAFieldCannotHoldIsRefusedAndKeptWhereverTheUserGoes) {
    AddRow("CONTACTOS", "FechaAlta", "Fecha", "Fecha alta");
    AddRow("CONTACTOS", "Empleados", "Número", "Empleados");
    auto list = OpenContacts();
    WithRecordForm(*list, list->DataSetInsert1, [&](TBrimDBForm& form) {
        QApplication::setActiveWindow(&form);
        QCoreApplication::processEvents();   // the window is active before the user clicks
        QLineEdit* date = form.findChild<DbDateEdit*>("CONTACTOSFechaAlta")->DateEdit()->Line();
        QLineEdit* number = form.findChild<DbNumberEdit*>("CONTACTOSEmpleados")->Line();
        // Aceptar as a later step of the user's, once the window has handled the earlier ones.
        const auto aceptar = [&form] {
            QCoreApplication::processEvents();
            form.accept();
        };
        // Real mouse clicks move the focus, and leaving a field is what makes it check its value.
        QTest::mouseClick(form.findChild<DbTextEdit*>("Nombre")->Line(), Qt::LeftButton);
        Keys("Ana");
        QTest::mouseClick(date, Qt::LeftButton);
        Keys("40/40/2020");
        messages.clear();
        // Clicking away from the bad date raises its message, yet the focus still moves to the
        // number and the date text stays as typed.
        QTest::mouseClick(number, Qt::LeftButton);
        EXPECT_EQ(messages, QStringList{"La fecha introducida no es válida. 40/40/2020"});
        EXPECT_EQ(QApplication::focusWidget(), number) << "the keys go to the field clicked";
        // Letters are dropped as they are typed but digits and '-' pass, so abc1-2 leaves 1-2,
        // which the field still cannot hold.
        Keys("abc1-2");
        EXPECT_EQ(number->text(), "1-2") << "letters are no part of a number";
        EXPECT_EQ(date->text(), "40/40/2020");

        messages.clear();
        // On Aceptar the field holding the focus is checked first, so the number's message comes
        // before the date's and the form stays open.
        aceptar();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(messages, QStringList{"El número introducido no es válido. 1-2 Los decimales se escriben tras «,», como en 1.234,5."})
            << "the field the user is in first";
        EXPECT_EQ(QApplication::focusWidget(), number);
        // 12 replaces the whole text. The next Aceptar then reaches the date, still invalid, and
        // moves the focus there.
        number->selectAll();
        Keys("12");
        messages.clear();
        aceptar();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(messages, QStringList{"La fecha introducida no es válida. 40/40/2020"}) << "said on Aceptar too";
        EXPECT_EQ(QApplication::focusWidget(), date);
        date->selectAll();
        Keys("01/02/2020");
        messages.clear();
        // With both values valid, Aceptar closes the form.
        aceptar();
        EXPECT_FALSE(form.isVisible()) << messages.join(" / ").toStdString();
    });
    // 01/02/2020 is read day first and stored as 2020-02-01; the number is stored as a real, so 12
    // reads back as 12.0.
    EXPECT_EQ(Sqlite("SELECT FechaAlta, Empleados FROM CONTACTOS WHERE Nombre = 'Ana'"), "2020-02-01 00:00:00|12.0");
}

// A number shows as the language writes it, with the decimals it has, alike in the list,
// its cards and the form.
TEST_F(FieldEditor, ANumberShowsAlikeInTheListTheCardsAndTheForm) {
    AddRow("CONTACTOS", "Importe", "Número", "Importe");
    // The row is inserted straight into the table, with two decimals.
    ASSERT_TRUE(Run("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Importe) VALUES (1, 'Ana', 1234567.25)"));
    auto list = OpenContacts();
    GridView& grid = *list->cxGrid1DBTableView1;
    const int column = grid.ColumnOfField("Importe");
    ASSERT_GE(column, 0);
    // Spanish writing uses '.' to group thousands and ',' before the decimals, so 1234567.25 shows
    // as 1.234.567,25.
    EXPECT_EQ(grid.model()->index(0, column).data().toString(), "1.234.567,25");
    EXPECT_EQ(list->cxGrid1DBCardsView->model()->index(0, column).data().toString(), "1.234.567,25");
    // DataSetEdit1 opens the form on the current row, the only row here.
    WithRecordForm(*list, list->DataSetEdit1, [&](TBrimDBForm& form) {
        EXPECT_EQ(form.findChild<DbNumberEdit*>("CONTACTOSImporte")->Line()->text(), "1.234.567,25");
    });
}

TEST_F(FieldEditor, ACancelledNewRowThenALabelChangeRunNoAlterTable) {
    // A row already stored, then a new row started and cancelled.
    AddRow("EVENTOS", "Sala", "Texto", "Sala");
    const QString before = Columns("EVENTOS");
    frame->dxBarDBNavInsert1->trigger();
    Type("Tabla", "EVENTOS");
    Type("Campo", "Nuevo");
    frame->dxBarDBNavCancel1->trigger();
    // Cancelling leaves no pending column and only the stored row.
    EXPECT_FALSE(frame->PendingNewColumn);
    EXPECT_EQ(frame->QueryCampos->recordCount(), 1);

    ASSERT_TRUE(frame->QueryCampos->first());
    frame->dxBarDBNavEdit1->trigger();
    for (const char* key : {"Tabla", "Campo", "Tipo"})
        EXPECT_FALSE(Grid().Model()->flags(Cell(key)) & Qt::ItemIsEditable) << key << " is fixed once stored";
    // On a stored row, only the label stays editable.
    EXPECT_TRUE(Grid().Model()->flags(Cell("Etiqueta")) & Qt::ItemIsEditable);
    Type("Etiqueta", "Sala de reuniones");
    // Posting a label change must leave EVENTOS' columns untouched and change CAMPOS alone.
    frame->dxBarDBNavPost1->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_EQ(Columns("EVENTOS"), before);
    EXPECT_EQ(Sqlite("SELECT Etiqueta FROM CAMPOS"), "Sala de reuniones");
    // After the post Campo's flags match Etiqueta's again, so the lock held only while the stored
    // row was being edited.
    EXPECT_TRUE(Grid().Model()->flags(Cell("Campo")) == Grid().Model()->flags(Cell("Etiqueta"))) << "a new row may set them again";
}

TEST_F(FieldEditor, DeletingARowDropsTheColumnAndTheGridLayouts) {
    AddRow("CONTACTOS", "Aniversario", "Fecha", "Aniversario");
    // A saved grid layout that mentions the field; deleting the field must remove this file.
    QFile layouts(folder.dataFile("layout.ini"));
    ASSERT_TRUE(layouts.open(QIODevice::WriteOnly));
    layouts.write("[BrimDBFormListPrueba.cxGrid1DBTableView1]\nAniversario.Visible=0\n");
    layouts.close();
    ASSERT_TRUE(frame->QueryCampos->first());
    // The delete question names label, table and column; the responder answers Yes, so the column,
    // the layout file and the CAMPOS row all go.
    frame->dxBarDBNavDelete1->trigger();
    EXPECT_EQ(messages, QStringList({"¿Desea eliminar el campo Aniversario (CONTACTOS.Aniversario)? Sus valores en todos los "
                                     "registros se eliminarán con él."}));
    EXPECT_FALSE(Columns("CONTACTOS").contains("Aniversario"));
    EXPECT_FALSE(QFile::exists(folder.dataFile("layout.ini")));
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM CAMPOS"), "0");
}

// The row a click highlights is the one the toolbar's Modificar and Eliminar act on, also
// after a deletion or a new row rebuilt the grid.
TEST_F(FieldEditor, TheToolbarActsOnTheHighlightedRow) {
    for (const char* name : {"Uno", "Dos", "Tres", "Cuatro"}) AddRow("CONTACTOS", name, "Texto", name);
    // Clicks the action's toolbar button instead of triggering the action, as a person would.
    const auto click = [this](QAction* action) {
        QTest::mouseClick(frame->dxBarCampos->widgetForAction(action), Qt::LeftButton);
    };
    // Reads the Campo cell of the grid's focused row.
    const auto highlighted = [this] {
        return Grid().model()->index(Grid().FocusedRow(), Grid().ColumnOfField("Campo")).data().toString();
    };
    // Counting from 0 in the rebuilt grid, row 3 (Cuatro) and then row 1 (Dos) are deleted, which
    // leaves Uno and Tres.
    for (const int row : {3, 1}) {
        SCOPED_TRACE(row);
        const QModelIndex cell = Grid().model()->index(row, Grid().ColumnOfField("Campo"));
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().visualRect(cell).center());
        const QString chosen = highlighted();
        click(frame->dxBarDBNavDelete1);
        EXPECT_EQ(Sqlite(QString("SELECT COUNT(*) FROM CAMPOS WHERE Campo = '%1'").arg(chosen)), "0") << "the highlighted row went";
        // After the delete rebuilt the grid, the focused row and the dataset's current record must
        // still agree.
        ASSERT_GE(Grid().FocusedRow(), 0);
        EXPECT_EQ(frame->QueryCampos->value("Campo").toString(), highlighted());
        const QString edited = highlighted();
        // Modificar must open an editor on that same row; Cancelar then closes it without a
        // change.
        click(frame->dxBarDBNavEdit1);
        ASSERT_TRUE(Grid().EditorOpen());
        EXPECT_EQ(Grid().model()->index(Grid().currentIndex().row(), Grid().ColumnOfField("Campo")).data().toString(), edited)
            << "Modificar opens the highlighted row";
        click(frame->dxBarDBNavCancel1);
    }
    // Ordering by ID_CAMPOS gives the rows in the order they were added.
    EXPECT_EQ(Sqlite("SELECT group_concat(Campo, ',') FROM (SELECT Campo FROM CAMPOS ORDER BY ID_CAMPOS)"), "Uno,Tres");
}

// A label typed into a row opened with "Modificar", then a click on another row: the typed
// row is stored as it is left, and "Eliminar" then removes the row clicked, not the one typed.
TEST_F(FieldEditor, ARowLeftWithItsCellOpenIsStoredBeforeTheNextIsActedOn) {
    for (const char* name : {"Uno", "Dos", "Tres"}) AddRow("CONTACTOS", name, "Texto", name);
    const auto click = [this](QAction* action) {
        QTest::mouseClick(frame->dxBarCampos->widgetForAction(action), Qt::LeftButton);
    };
    const auto clickRow = [this](int row) {
        const QModelIndex cell = Grid().model()->index(row, Grid().ColumnOfField("Campo"));
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().visualRect(cell).center());
    };
    clickRow(0);
    // Modificar on row 0 opens a cell editor inside the grid, and its text is replaced with
    // Primero.
    click(frame->dxBarDBNavEdit1);
    ASSERT_TRUE(Grid().EditorOpen());
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && Grid().viewport()->isAncestorOf(editor));
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->selectAll();
    QTest::keyClicks(editor, "Primero");
    // The click on row 2 leaves the open row, which is stored before row 2 becomes current.
    clickRow(2);
    EXPECT_EQ(Sqlite("SELECT Etiqueta FROM CAMPOS WHERE Campo = 'Uno'"), "Primero") << "stored as it was left";
    EXPECT_EQ(Grid().FocusedRow(), 2);
    EXPECT_EQ(frame->QueryCampos->value("Campo").toString(), "Tres") << "the clicked row is the current one";
    // Eliminar removes Tres, the row clicked, and leaves Uno with its new label and Dos unchanged.
    click(frame->dxBarDBNavDelete1);
    EXPECT_EQ(Sqlite("SELECT group_concat(Campo || ':' || Etiqueta, ',') FROM (SELECT * FROM CAMPOS ORDER BY ID_CAMPOS)"),
              "Uno:Primero,Dos:Dos");
}

// A new row left untouched by a click on another row is simply dropped; one left half typed
// is refused with the message and keeps the highlight. Either way one row looks highlighted.
TEST_F(FieldEditor, ANewRowLeftByAClickIsDroppedWhenUntouchedAndKeptWhenHalfTyped) {
    for (const char* name : {"Uno", "Dos"}) AddRow("CONTACTOS", name, "Texto", name);
    messages.clear();
    const auto clickRow = [this](int row) {
        const QModelIndex cell = Grid().model()->index(row, Grid().ColumnOfField("Etiqueta"));
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().visualRect(cell).center());
    };
    const auto highlightedRows = [this] {
        QSet<int> rows;
        for (const QModelIndex& cell : Grid().selectionModel()->selectedIndexes()) rows << cell.row();
        return rows;
    };
    // Insert adds a third, empty row at the end.
    QTest::mouseClick(frame->dxBarCampos->widgetForAction(frame->dxBarDBNavInsert1), Qt::LeftButton);
    ASSERT_EQ(Grid().model()->rowCount(), 3);
    // A click on row 0 drops the untouched new row without a message; Uno becomes current and is
    // the only highlighted row.
    clickRow(0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('/').toStdString();
    EXPECT_EQ(Grid().model()->rowCount(), 2) << "the untouched row is gone";
    EXPECT_EQ(frame->QueryCampos->value("Campo").toString(), "Uno");
    EXPECT_EQ(highlightedRows(), QSet<int>{0});

    QTest::mouseClick(frame->dxBarCampos->widgetForAction(frame->dxBarDBNavInsert1), Qt::LeftButton);
    QTest::keyClicks(QApplication::focusWidget(), "C");   // Tabla: CONTACTOS
    // This time the click is refused with the required-fields message. The dataset stays in
    // Insert, and the highlight stays on the new row, 2, not on the row clicked.
    clickRow(1);
    EXPECT_EQ(messages, QStringList{"Todos los campos son obligatorios."});
    EXPECT_EQ(frame->QueryCampos->state(), Dataset::State::Insert) << "the half typed row stays";
    EXPECT_EQ(highlightedRows(), QSet<int>{2});
    // Cancelar drops the new row and leaves the two stored rows.
    frame->dxBarDBNavCancel1->trigger();
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM CAMPOS"), "2");
}

TEST_F(FieldEditor, OnlyCompleteRowsWithNamesAreStored) {
    // Incomplete: the message, nothing stored; Cancelar discards the row.
    frame->dxBarDBNavInsert1->trigger();
    Type("Tabla", "CONTACTOS");
    frame->dxBarDBNavPost1->trigger();
    EXPECT_EQ(messages, QStringList({"Todos los campos son obligatorios."}));
    frame->dxBarDBNavCancel1->trigger();
    messages.clear();

    // A name typed with a blank is refused as it is entered and the cell stays empty.
    frame->dxBarDBNavInsert1->trigger();
    Type("Campo", "a b");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("No se admiten espacios en blanco")) << messages[0].toStdString();
    // Campo is left without a value (an invalid QVariant), not holding an empty string.
    EXPECT_FALSE(frame->QueryCampos->value("Campo").isValid());
    // A pasted one passes no cell editor: the store refuses it.
    for (const auto& [field, value] : {std::pair{"Tabla", "CONTACTOS"}, {"Campo", "x] TEXT; DROP TABLE CONTACTOS; --"},
                                      {"Tipo", "Texto"}, {"Etiqueta", "X"}})
        frame->QueryCampos->setValue(field, value);
    // setValue goes around the cell editor's check, so the post itself must refuse the name: a
    // second message arrives and the row stays in Insert.
    frame->dxBarDBNavPost1->trigger();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(frame->QueryCampos->state(), Dataset::State::Insert) << "nothing stored";
    frame->dxBarDBNavCancel1->trigger();
    // No CAMPOS row is stored, and the CONTACTOS table still exists.
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM CAMPOS"), "0");
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM sqlite_master WHERE name = 'CONTACTOS'"), "1");
}

TEST_F(FieldEditor, AColumnTheDatabaseRefusesLeavesNoRow) {
    frame->dxBarDBNavInsert1->trigger();
    // All four fields are set, so only the ALTER TABLE on the missing table can fail.
    for (const auto& [field, value] : {std::pair{"Tabla", "NOEXISTE"}, {"Campo", "Aniversario"}, {"Tipo", "Fecha"},
                                      {"Etiqueta", "Aniversario"}})
        frame->QueryCampos->setValue(field, value);
    frame->dxBarDBNavPost1->trigger();
    // The message names the column and the table, its details carry the engine's error, and
    // neither CAMPOS nor the editor's dataset keeps the row.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("No se ha podido añadir la columna Aniversario a la tabla NOEXISTE."))
        << messages[0].toStdString();
    EXPECT_TRUE(details[0].contains("NOEXISTE")) << details[0].toStdString();
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM CAMPOS"), "0") << "no row describes a column that does not exist";
    EXPECT_EQ(frame->QueryCampos->recordCount(), 0);
}

struct NameCase { const char* name; bool accepted; };
// Each name with whether it must be accepted: a letter first (Año counts, with its non-ASCII
// letter), then letters, digits or '_'. Quotes, brackets, backquotes, blanks, a leading digit or
// '_', and the empty name are refused.
const NameCase kNames[] = {
    {"a b", false}, {"x]y", false}, {"a`b", false}, {"1abc", false}, {"", false},
    {"Aniversario", true}, {"Campo_2", true}, {"Año", true}, {"a\"b", false}, {"a'b", false}, {"_x", false},
};

TEST(CustomFieldName, OnlyALetterThenLettersDigitsAndUnderscores) {
    for (const NameCase& c : kNames) EXPECT_EQ(IsValidCustomFieldName(QString::fromUtf8(c.name)), c.accepted) << c.name;
    // A leading letter plus 63 more characters (64 in all) passes; one more, 65, fails.
    EXPECT_TRUE(IsValidCustomFieldName("a" + QString(63, u'b')));
    EXPECT_FALSE(IsValidCustomFieldName("a" + QString(64, u'b'))) << "65 characters";
}

struct StatementCase { SqlDialect dialect; const char* tipo; const char* add; };
// Identifiers are quoted with double quotes in SQLite, backquotes in MySQL and brackets in SQL
// Server, where ADD has no COLUMN keyword. Each kind maps to the type shown, for example Memo to
// TEXT, LONGTEXT or NVARCHAR(MAX).
const StatementCase kStatements[] = {
    {SqlDialect::Sqlite, "Fecha", "ALTER TABLE \"CONTACTOS\" ADD COLUMN \"Año\" DATETIME"},
    {SqlDialect::Sqlite, "Memo", "ALTER TABLE \"CONTACTOS\" ADD COLUMN \"Año\" TEXT"},
    {SqlDialect::Sqlite, "Sí/No", "ALTER TABLE \"CONTACTOS\" ADD COLUMN \"Año\" BIT"},
    {SqlDialect::MySql, "Memo", "ALTER TABLE `CONTACTOS` ADD COLUMN `Año` LONGTEXT"},
    {SqlDialect::MySql, "Sí/No", "ALTER TABLE `CONTACTOS` ADD COLUMN `Año` BOOLEAN"},
    {SqlDialect::MySql, "Número", "ALTER TABLE `CONTACTOS` ADD COLUMN `Año` DOUBLE"},
    {SqlDialect::MsSql, "Memo", "ALTER TABLE [CONTACTOS] ADD [Año] NVARCHAR(MAX)"},
    {SqlDialect::MsSql, "Enlace", "ALTER TABLE [CONTACTOS] ADD [Año] VARCHAR(255)"},
};

TEST(CustomFieldStatements, FollowTheConnectionsDialect) {
    for (const StatementCase& c : kStatements)
        EXPECT_EQ(AddColumnStatement(c.dialect, "CONTACTOS", QString::fromUtf8("Año"), QString::fromUtf8(c.tipo)),
                  QString::fromUtf8(c.add)) << c.add;
    // DropColumnStatement is checked here for MySQL alone.
    EXPECT_EQ(DropColumnStatement(SqlDialect::MySql, "EVENTOS", "Sala"), "ALTER TABLE `EVENTOS` DROP COLUMN `Sala`");
}

}  // namespace
