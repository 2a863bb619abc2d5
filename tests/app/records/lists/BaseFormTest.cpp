// The base record form on its own: the layout file, the close query on every way of
// closing, the read-only view of a record, and the grid layouts in layout.ini.
#include "records/UnitTBrimDBForm.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "platform/data/IniFile.h"
#include "platform/shell/LayoutControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include "app/QtPrinters.h"

namespace {

// A record form with two groups of items and a count of its close queries.
class RecordForm : public TBrimDBForm {
public:
    explicit RecordForm(const QString& name) : TBrimDBForm(name, nullptr) {
        LayoutGroup* general = dxLayoutControl->AddGroup(nullptr, "GroupGeneral", "Datos generales");
        LayoutGroup* other = dxLayoutControl->AddGroup(nullptr, "GroupOther", "Otros");
        for (const char* name : {"Codigo", "Nombre", "Telefono"})
            dxLayoutControl->AddItem(general, QStringLiteral("Layout") + name, QString(name) + ":",
                                     new QLineEdit);
        dxLayoutControl->AddItem(other, "LayoutNotas", "Notas:", new QLineEdit);
    }
    void FormCloseQuery(bool& canClose) override {
        ++queries;
        lastResult = result();
        canClose = allowClose;
    }
    int queries = 0;
    int lastResult = -1;
    bool allowClose = true;
};

QStringList itemNames(const LayoutGroup* group) {
    QStringList names;
    for (QWidget* member : group->Members()) names << member->objectName();
    return names;
}

struct DataFolder {
    DataFolder() { previous = QDir::currentPath(); QDir::setCurrent(dir.path()); }
    ~DataFolder() { QDir::setCurrent(previous); }
    QTemporaryDir dir;
    QString previous;
};

TEST(BaseForm, TheLayoutFileKeepsAMovedAndAHiddenItem) {
    DataFolder folder;   // without a main window the data folder is the current one
    {
        RecordForm form("FormFicha");
        // F2 opens the customisation; here the user moves the phone to the other group,
        // first place, hides the notes and renames the name.
        form.dxLayoutControl->SetCustomizer([](LayoutControl& control) {
            control.MoveItem("LayoutTelefono", "GroupOther", 0);
            control.SetItemVisible("LayoutNotas", false);
            control.SetItemCaption("LayoutNombre", "Razón social:");
        });
        form.show();
        QApplication::setActiveWindow(&form);
        QTest::keyClick(&form, Qt::Key_F2);
        EXPECT_TRUE(QFile::exists(form.LayoutFileName()));
        EXPECT_TRUE(form.LayoutFileName().endsWith("/LayoutFormFicha.ini"));
    }
    RecordForm reopened("FormFicha");
    const QStringList designed = itemNames(reopened.dxLayoutControl->FindGroup("GroupGeneral"));
    EXPECT_EQ(designed, QStringList({"LayoutCodigo", "LayoutNombre", "LayoutTelefono"}));
    reopened.show();   // FormShow loads the file
    EXPECT_EQ(itemNames(reopened.dxLayoutControl->FindGroup("GroupGeneral")),
              QStringList({"LayoutCodigo", "LayoutNombre"}));
    EXPECT_EQ(itemNames(reopened.dxLayoutControl->FindGroup("GroupOther")),
              QStringList({"LayoutTelefono", "LayoutNotas"}));
    EXPECT_TRUE(reopened.dxLayoutControl->FindItem("LayoutNotas")->isHidden());
    EXPECT_FALSE(reopened.dxLayoutControl->FindItem("LayoutTelefono")->isHidden());
    EXPECT_EQ(reopened.dxLayoutControl->FindItem("LayoutNombre")->Caption(), "Razón social:");

    // Another form has a file of its own and is not touched.
    RecordForm other("FormOtra");
    other.show();
    EXPECT_EQ(itemNames(other.dxLayoutControl->FindGroup("GroupOther")), QStringList({"LayoutNotas"}));
}

TEST(BaseForm, EveryWayOfClosingPassesTheCloseQuery) {
    struct Way { const char* name; std::function<void(RecordForm&)> close; int result; };
    const Way ways[] = {
        {"OK", [](RecordForm& f) { f.accept(); }, QDialog::Accepted},
        {"Cancel", [](RecordForm& f) { f.reject(); }, QDialog::Rejected},
        {"Esc", [](RecordForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, QDialog::Rejected},
        {"close box", [](RecordForm& f) { f.close(); }, QDialog::Rejected},
    };
    for (const Way& way : ways) {
        RecordForm form("FormFicha");
        form.show();
        form.allowClose = false;
        way.close(form);
        EXPECT_EQ(form.queries, 1) << way.name;
        EXPECT_EQ(form.lastResult, way.result) << way.name;
        EXPECT_TRUE(form.isVisible()) << way.name << ": a refused close keeps the window";
        form.allowClose = true;
        way.close(form);
        EXPECT_EQ(form.queries, 2) << way.name;
        EXPECT_FALSE(form.isVisible()) << way.name;
    }
}

// The closing buttons stay usable whatever they are called; another button is locked.
TEST(BaseForm, ViewingARecordLocksItsEditorsAndPutsThemBack) {
    TBrimDBForm form("BrimDBFormBloqueo", nullptr);
    auto* code = new QLineEdit(&form);
    code->setObjectName("EditCodigo");
    auto* locked = new QLineEdit(&form);
    locked->setObjectName("EditBloqueado");
    locked->setEnabled(false);
    auto* box = new QCheckBox(&form);
    box->setObjectName("CheckActivo");
    QPushButton* buttons[3];
    const char* names[] = {"cxButtonAceptar", "cxButtonCancelar", "ButtonAdjuntar"};
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new QPushButton(&form);
        buttons[i]->setObjectName(names[i]);
    }
    form.SetClosingButtons(buttons[0], buttons[1]);
    QStringList states;
    TBrimDBForm::LockRecordControls(&form, states, false);
    EXPECT_FALSE(code->isEnabled());
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(buttons[0]->isEnabled());
    EXPECT_TRUE(buttons[1]->isEnabled());
    EXPECT_FALSE(buttons[2]->isEnabled());
    TBrimDBForm::LockRecordControls(&form, states, true);
    EXPECT_TRUE(code->isEnabled());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(locked->isEnabled()) << "an editor disabled before stays disabled";
    EXPECT_TRUE(buttons[2]->isEnabled());
}

// Two datasets over a small SQLite file.
struct Tables {
    Tables() {
        EXPECT_TRUE(db.openSqliteFile(dir.filePath("t.db"), Connection::Create::IfMissing));
        EXPECT_TRUE(db.execute("CREATE TABLE NOTAS (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "ID_CONTACTOS VARCHAR(6), Texto TEXT)"));
        EXPECT_TRUE(db.execute("INSERT INTO NOTAS (ID_CONTACTOS, Texto) VALUES ('000007', 'uno'), ('000007', 'dos')"));
    }
    QTemporaryDir dir;
    Connection db;
};

TEST(BaseForm, CopiedRecordsTakeTheNewKeyOrTheIdentityPlaceholder) {
    Tables t;
    Dataset source(&t.db), target(&t.db);
    source.setSql("SELECT * FROM NOTAS");
    target.setSql("SELECT * FROM NOTAS WHERE ID = NULL");
    ASSERT_TRUE(source.open());
    ASSERT_TRUE(target.open());
    // Notes follow their contact: the contact column takes the new contact's key.
    TBrimDBForm::CopyRecords(source, target, "ID_CONTACTOS", "000008");
    ASSERT_EQ(target.recordCount(), 2);
    for (int i = 0; i < 2; ++i) {
        target.moveTo(i);
        EXPECT_EQ(target.value("ID_CONTACTOS").toString(), "000008");
        EXPECT_FALSE(target.value("ID").isValid()) << "an auto-increment source field is not copied";
    }
    target.moveTo(0);
    EXPECT_EQ(target.value("Texto").toString(), "dos") << "each copy goes in front of the current row";

    // Copying by an auto-increment key gives the placeholder the identity replaces.
    Dataset byIdentity(&t.db);
    byIdentity.setSql("SELECT * FROM NOTAS WHERE ID = NULL");
    ASSERT_TRUE(byIdentity.open());
    source.first();
    TBrimDBForm::CopyRecords(source, byIdentity, "ID", "41");
    byIdentity.first();
    EXPECT_EQ(byIdentity.value("ID").toLongLong(), -1);

    // New rows of a buffer whose Tag is the edit mode count down from it.
    int tag = 1;
    ASSERT_TRUE(byIdentity.append());
    TBrimDBForm::SetAutoIncPlaceholders(byIdentity, tag);
    EXPECT_EQ(byIdentity.value("ID").toLongLong(), 0);
    EXPECT_EQ(tag, 0);
}

// A picture field holds a file path: the form shows the file when it opens, and a picture
// the user cleared empties the path when an edit closes. The record form's sources follow
// the list's of the same name, and its fields may be left empty.
TEST(BaseForm, PictureFieldsSourcesAndRequiredFlags) {
    Tables t;
    ASSERT_TRUE(t.db.execute("CREATE TABLE FOTOS (ID INTEGER PRIMARY KEY, Foto TEXT NOT NULL, Nombre TEXT NOT NULL)"));
    QImage picture(10, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = t.dir.filePath("foto.png");
    ASSERT_TRUE(picture.save(file));
    ASSERT_TRUE(t.db.execute("INSERT INTO FOTOS VALUES (1, ?, 'Ana')", {file}));
    Dataset fotos(&t.db);
    fotos.setSql("SELECT * FROM FOTOS");
    ASSERT_TRUE(fotos.open());
    ASSERT_TRUE(fotos.findField("Nombre")->isRequired());

    TBrimDBForm list("BrimDBFormListFotos", nullptr);
    new TDataSource("DataSourceMaster", &list, &fotos);
    auto* form = new RecordForm("BrimDBFormFotos");
    form->setParent(&list, form->windowFlags());
    auto* source = new TDataSource("DataSourceMaster", form);
    auto* other = new TDataSource("DataSourceOtro", form);
    list.ChildForm = form;
    list.BindRecordFormDataSources();
    EXPECT_EQ(source->dataSet(), &fotos);
    EXPECT_EQ(other->dataSet(), nullptr) << "the list has no source of that name";
    form->ClearRequiredFlags();
    EXPECT_FALSE(fotos.findField("Nombre")->isRequired());
    EXPECT_FALSE(fotos.findField("Foto")->isRequired());

    auto* image = new QLabel(form);
    image->setObjectName("ImageFoto");
    image->setProperty("imageField", "Foto");
    form->EditMode = 2;
    form->show();
    EXPECT_EQ(image->pixmap().size(), QSize(10, 6));
    image->clear();   // the user removes the picture
    form->accept();
    EXPECT_EQ(fotos.state(), Dataset::State::Edit);
    EXPECT_EQ(fotos.value("Foto").toString(), "");

    // Viewing (no edit) leaves the path alone.
    fotos.cancel();
    form->EditMode = 0;
    form->show();
    image->clear();
    form->accept();
    EXPECT_EQ(fotos.value("Foto").toString(), file);
}

// A path whose picture cannot be read now (a drive that is away, a file moved) is not
// a picture the user removed: saving the record keeps it.
TEST(BaseForm, AnUnreadablePicturesPathSurvivesAnEdit) {
    Tables t;
    ASSERT_TRUE(t.db.execute("CREATE TABLE FOTOS (ID INTEGER PRIMARY KEY, Foto TEXT, Nombre TEXT)"));
    const QString away = t.dir.filePath("ausente/foto.png");
    ASSERT_TRUE(t.db.execute("INSERT INTO FOTOS VALUES (1, ?, 'Ana')", {away}));
    Dataset fotos(&t.db);
    fotos.setSql("SELECT * FROM FOTOS");
    ASSERT_TRUE(fotos.open());
    RecordForm form("BrimDBFormFotos");
    new TDataSource("DataSourceMaster", &form, &fotos);
    auto* image = new QLabel(&form);
    image->setProperty("imageField", "Foto");
    form.EditMode = 2;
    ASSERT_TRUE(fotos.edit());
    fotos.setValue("Nombre", "Ana María");
    form.show();
    EXPECT_TRUE(image->pixmap().isNull());
    form.accept();
    EXPECT_EQ(fotos.value("Foto").toString(), away);
    EXPECT_EQ(fotos.value("Nombre").toString(), "Ana María");
}

TEST(GridLayout, StoredByFieldNameSoAnAddedColumnNeverBreaksIt) {
    Tables t;
    Dataset notes(&t.db);
    notes.setSql("SELECT * FROM NOTAS");
    ASSERT_TRUE(notes.open());
    GridView grid;
    grid.setObjectName("cxGrid1DBTableView1");
    grid.Model()->SetDataset(&notes);
    grid.show();
    grid.SetColumnVisible("ID", false);
    grid.horizontalHeader()->resizeSection(grid.ColumnOfField("Texto"), 222);
    grid.horizontalHeader()->moveSection(grid.horizontalHeader()->visualIndex(grid.ColumnOfField("Texto")), 0);
    grid.sortByColumn(grid.ColumnOfField("Texto"), Qt::DescendingOrder);

    IniFile ini;
    ini.writeString("FormOtra.cxGrid1DBTableView1", "Nombre.Width", "90");   // another window's layout
    grid.StoreLayout(ini, "FormNotas.cxGrid1DBTableView1");
    EXPECT_EQ(ini.readString("FormOtra.cxGrid1DBTableView1", "Nombre.Width"), "90");
    EXPECT_EQ(ini.readString("FormNotas.cxGrid1DBTableView1", "Texto.Sort"), "Desc");

    // A user column is added to the table after the layout was stored.
    ASSERT_TRUE(t.db.execute("ALTER TABLE NOTAS ADD COLUMN Prioridad INTEGER"));
    Dataset widened(&t.db);
    widened.setSql("SELECT ID, Prioridad, ID_CONTACTOS, Texto FROM NOTAS");
    ASSERT_TRUE(widened.open());
    GridView again;
    again.Model()->SetDataset(&widened);
    again.show();
    again.RestoreLayout(ini, "FormNotas.cxGrid1DBTableView1");
    QHeaderView* header = again.horizontalHeader();
    EXPECT_TRUE(again.isColumnHidden(again.ColumnOfField("ID")));
    EXPECT_FALSE(again.isColumnHidden(again.ColumnOfField("Prioridad")));
    EXPECT_EQ(header->sectionSize(again.ColumnOfField("Texto")), 222);
    EXPECT_EQ(header->visualIndex(again.ColumnOfField("Texto")), 0);
    EXPECT_EQ(header->visualIndex(again.ColumnOfField("ID")), 1);
    EXPECT_EQ(header->visualIndex(again.ColumnOfField("ID_CONTACTOS")), 2);
    EXPECT_EQ(header->visualIndex(again.ColumnOfField("Prioridad")), 3) << "the new column follows the stored ones";
    EXPECT_EQ(again.Model()->SortColumn(), again.ColumnOfField("Texto"));
    EXPECT_EQ(again.model()->index(0, again.ColumnOfField("Texto")).data().toString(), "uno");
}

}  // namespace
