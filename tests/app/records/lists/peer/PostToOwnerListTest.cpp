// A record form stores its record while it stays open, and its list shows the row;
// the sqlite3 command-line program reads what reached the database file.
#include "app/shell/BuiltInstallation.h"
#include "masterdata/UnitBrimDBFormListPaises.h"
#include "peers/RunProgram.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <gtest/gtest.h>

namespace {

// Tests inherit from BuiltInstallation for Start, main and folder; Sqlite asks a separate program,
// so an answer proves the row reached DB.mdb on disk and not just the program's own connection.
class PostToOwnerList : public ::testing::Test, protected BuiltInstallation {
protected:
    // Returns standard output trimmed, so a one-column, one-row query gives the bare value, such
    // as "Zetalandia", or "1" for a COUNT.
    QString Sqlite(const QString& sql) {
        return runProgram("/usr/bin/sqlite3", {folder.dataFile("DB.mdb"), sql}).out.trimmed();
    }
};

TEST_F(PostToOwnerList, AnInsertIsStoredShownInTheListAndGoesOnAsAnEdit) {
    Start("Español");
    main->Action("ActionListPaises")->trigger();
    // qobject_cast gives null when the active window's widget is not a TBrimDBFormList, and the
    // assertion below stops the test there.
    auto* list = qobject_cast<TBrimDBFormList*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(list, nullptr);
    // Taken before the insert so the later checks can expect exactly one more row, rowsBefore + 1,
    // after both posts.
    const int rowsBefore = list->QueryMaster->recordCount();

    // The record form's data source follows the list's record being edited.
    auto* form = new TBrimDBForm("BrimDBFormPaises", list);
    // The form needs a source with exactly this name, because FindDataSource looks it up by name
    // below.
    new TDataSource("DataSourceMaster", form);
    list->ChildForm = form;
    form->OwnerList = list;
    // After binding, the form's source must hand out the list's own QMaster, which the assertion
    // below checks by pointer.
    list->DataSourceMaster->setDataSet(list->QMaster);
    list->BindRecordFormDataSources();
    Dataset* buffer = form->FindDataSource("DataSourceMaster")->dataSet();
    ASSERT_EQ(buffer, list->QMaster);

    // Mode 1 for both marks an insert; after the first post both are expected to read 2.
    list->EditMode = form->EditMode = 1;
    // In SQL, a comparison with NULL is never true, so the query opens with no rows and append
    // starts a blank record on top of an empty set.
    buffer->setSql(list->DesignSqlQMaster + " WHERE ID_PAISES = NULL");
    ASSERT_TRUE(buffer->open());
    ASSERT_TRUE(buffer->append());
    buffer->setValue("ID_IDIOMAS", "ES");
    buffer->setValue("ID_PAISES", "ZZ");
    buffer->setValue("Nombre", "Zetalandia");
    // The checks that follow expect this call to store the row, switch both modes to 2, point
    // QMaster at the :BRIMKEY query with key ZZ, keep the buffer in Edit and leave the list on the
    // new row.
    form->PostToOwnerList();

    EXPECT_EQ(Sqlite("SELECT Nombre FROM PAISES WHERE ID_PAISES = 'ZZ'"), "Zetalandia");
    EXPECT_EQ(form->EditMode, 2);
    EXPECT_EQ(list->EditMode, 2);
    EXPECT_EQ(list->QMaster->sql(), "SELECT * FROM PAISES WHERE ID_PAISES = :BRIMKEY");
    EXPECT_EQ(list->QMaster->parameter("BRIMKEY").toString(), "ZZ");
    EXPECT_EQ(buffer->state(), Dataset::State::Edit);
    EXPECT_EQ(buffer->value("Nombre").toString(), "Zetalandia");
    EXPECT_EQ(list->QueryMaster->recordCount(), rowsBefore + 1);
    EXPECT_EQ(list->QueryMaster->value("ID_PAISES").toString(), "ZZ");

    // Stored again while still open: now an edit of the same row.
    buffer->setValue("Nombre", "Zetalandia del Sur");
    // Checked by the count of 1 and the unchanged row total: the second post updates ZZ rather
    // than inserting it again.
    form->PostToOwnerList();
    EXPECT_EQ(Sqlite("SELECT Nombre FROM PAISES WHERE ID_PAISES = 'ZZ'"), "Zetalandia del Sur");
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM PAISES WHERE ID_PAISES = 'ZZ'"), "1");
    EXPECT_EQ(list->QueryMaster->recordCount(), rowsBefore + 1);
    EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), "Zetalandia del Sur");
}

}  // namespace
