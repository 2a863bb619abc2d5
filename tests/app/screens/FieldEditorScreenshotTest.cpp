// Screenshots of the field editor with two stored rows and a new one being typed, in the
// Spanish and the English interface, taken from the X server's own screen.
#include "app/shell/BuiltInstallation.h"
#include "records/UnitFrameCampos.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/data/TDataSource.h"
#include "platform/data/EditBuffer.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// file also names the record form's shot. create and label are the Crear/New button's and
// Etiqueta/Label header's expected captions.
struct FieldScreen { const char* language; const char* file; const char* create; const char* label; };
constexpr FieldScreen kFieldScreens[] = {
    {"Español", "field-editor-es.png", "Crear", "Etiqueta"},
    {"English", "field-editor-en.png", "New", "Label"},
};

TEST(FieldEditorScreenshot, TheFieldEditorInSpanishAndEnglish) {
    const QString folder = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& screen : kFieldScreens) {
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(screen.language));
        ::Connection& db = installation.main->Connection();
        // Two field definitions for CONTACTOS. Sector's Valores joins two choices with char(10), a
        // newline.
        ASSERT_TRUE(db.execute("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta, Valores) VALUES "
                               "('CONTACTOS', 'Aniversario', 'Fecha', 'Aniversario', NULL), "
                               "('CONTACTOS', 'Sector', 'Texto', 'Sector', 'Comercio' || char(10) || 'Industria')"));
        TFrameCampos frame;
        frame.setWindowTitle(QString::fromUtf8(screen.language));
        frame.setGeometry(40, 40, 760, 260);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        frame.dxBarDBNavInsert1->trigger();   // a new row, its table's list open
        // A field name is typed into the new row, so the shot shows a row being entered.
        frame.QueryCampos->setValue("Campo", "VIP");
        QTest::qWait(300);

        // The button caption and the Etiqueta column header are checked in the current language,
        // so an untranslated editor fails.
        EXPECT_EQ(frame.dxBarDBNavInsert1->text(), QString::fromUtf8(screen.create));
        GridView& grid = *frame.cxGrid1DBTableViewCampos;
        EXPECT_EQ(grid.model()->headerData(grid.ColumnOfField("Etiqueta"), Qt::Horizontal).toString(),
                  QString::fromUtf8(screen.label));
        QScreen* display = QGuiApplication::primaryScreen();
        const QRect area = frame.frameGeometry();
        const QImage shot = display->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        ASSERT_FALSE(shot.isNull());
        const QString file = folder + u'/' + QString::fromLatin1(screen.file);
        ASSERT_TRUE(shot.save(file)) << file.toStdString();
        std::printf("screenshot: %s\n", qPrintable(file));

        // A record form of the contacts with the editors of the user's columns.
        frame.dxBarDBNavCancel1->trigger();
        // The field editor is hidden before the record form is shown, so it does not lie under the
        // second shot.
        frame.hide();
        // The fields described in CAMPOS get real columns in CONTACTOS, plus Foto with the type
        // Imagen, so the record form has a column behind each user field.
        ASSERT_TRUE(db.execute("ALTER TABLE CONTACTOS ADD COLUMN Aniversario DATETIME"));
        ASSERT_TRUE(db.execute("ALTER TABLE CONTACTOS ADD COLUMN Sector VARCHAR(255)"));
        ASSERT_TRUE(db.execute("ALTER TABLE CONTACTOS ADD COLUMN Foto VARCHAR(255)"));
        ASSERT_TRUE(db.execute("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('CONTACTOS', 'Foto', 'Imagen', 'Foto')"));
        // A list and record form are put together by hand: the design SQL, table and key field,
        // then a DataSourceMaster on the form. The data source is created and the form set as
        // ChildForm before BindRecordFormDataSources is called.
        TBrimDBFormList list(QStringLiteral("BrimDBFormListPrueba"), nullptr);
        list.SetDesignSql("SELECT * FROM CONTACTOS", "SELECT * FROM CONTACTOS");
        list.TableName = "CONTACTOS";
        list.KeyField = "ID_CONTACTOS";
        auto* form = new TBrimDBForm(QStringLiteral("BrimDBFormPrueba"), &list);
        form->setWindowFlags(Qt::Dialog);
        new TDataSource(QStringLiteral("DataSourceMaster"), form);
        list.ChildForm = form;
        list.BindRecordFormDataSources();
        list.show();
        ASSERT_TRUE(list.ClientDataSetMaster->open(list.DesignSqlQMaster));
        // Appending starts a new record, so the form shows the editors empty, as for a new
        // contact.
        list.ClientDataSetMaster->master()->append();
        form->setGeometry(40, 40, 420, 300);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        // 300 ms lets the form lay out and paint before the screen is read.
        QTest::qWait(300);
        const QRect formArea = form->frameGeometry();
        const QImage formShot = display->grabWindow(0, formArea.x(), formArea.y(), formArea.width(), formArea.height()).toImage();
        // mid(13) drops "field-editor-", 13 characters. For example, field-editor-es.png gives
        // record-form-user-fields-es.png.
        const QString formFile = folder + QStringLiteral("/record-form-user-fields-") + QString::fromLatin1(screen.file).mid(13);
        ASSERT_TRUE(formShot.save(formFile));
        std::printf("screenshot: %s\n", qPrintable(formFile));
        form->hide();
    }
}

}  // namespace
