// Rows added to the contact form's detail grids while a stored contact is edited, on the
// SQLite file: stored beside other contacts' rows whose keys start at 1, together with the
// contact's other changes of the same save.
#include "app/contacts/ContactsAtWork.h"
#include "app/shell/BuiltInstallation.h"
#include "platform/data/Connection.h"

#include <gtest/gtest.h>

namespace {

class DetailRows : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override { Start(QStringLiteral("Español")); }
};

TEST_F(DetailRows, ARowAddedWhileEditingIsStoredWithTheContactsOtherChanges) {
    for (const QString& sql : TwoContactsWithDetailsOfKeyOne()) ASSERT_TRUE(main->Connection().execute(sql)) << sql.toStdString();
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.List());
    const QString file = folder.dataFile("DB.mdb");
    ExpectDetailRowsStoredWhileEditing(
        desk,
        [file](const QString& sql) {
            Connection db;
            EXPECT_TRUE(db.openSqliteFile(file));
            return db.scalar(sql).toString();
        },
        [this] { return Messages(); });
}

}  // namespace
