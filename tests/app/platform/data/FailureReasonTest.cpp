// The causes read from the words of SQLite, MariaDB and the system, and the message made of
// them: the cause said once, however many layers the text passed through.
#include "platform/data/FailureReason.h"

#include <gtest/gtest.h>

namespace {

struct CauseCase { const char* driverText; FailureCause cause; };
const CauseCase kCauses[] = {
    {"database or disk is full", FailureCause::DiskFull},
    {"/home/ana/copia.mdb: No space left on device", FailureCause::DiskFull},
    {"The table 'contactos' is full", FailureCause::DiskFull},
    {"Error writing file '/tmp/MYfd=42' (Errcode: 28 \"No space left on device\")", FailureCause::DiskFull},
    {"database disk image is malformed", FailureCause::DatabaseDamaged},
    {"file is not a database", FailureCause::DatabaseDamaged},
    {"*** in database main ***\nPage 5: btreeInitPage() returns error code 11", FailureCause::DatabaseDamaged},
    {"row 3 missing from index sqlite_autoindex_PAISES_1", FailureCause::DatabaseDamaged},
    {"database is locked", FailureCause::FileInUse},
    {"/datos/DB.mdb está en uso por otro programa.", FailureCause::FileInUse},
    {"/datos/copia.mdb: Permission denied", FailureCause::NoPermission},
    {"/media/cd/copia.mdb: Read-only file system", FailureCause::NoPermission},
    {"no such table: PAISES", FailureCause::Unknown},
    {"", FailureCause::Unknown},
};

TEST(FailureReason, ReadsTheCauseFromTheDriversWords) {
    for (const CauseCase& c : kCauses) EXPECT_EQ(CauseOfFailure(c.driverText), c.cause) << c.driverText;
}

TEST(FailureReason, TheMessageSaysWhatFailedWhyWhatToDoThenTheDriversWords) {
    const QString said = FailureMessage("No se han podido guardar los cambios.", "database or disk is full");
    EXPECT_EQ(said, "No se han podido guardar los cambios.\n\n"
                    "El disco está lleno. Libere espacio en él (o elija otra carpeta) y vuelva a intentarlo.\n\n"
                    "database or disk is full");
    // A detail already said passes through the next layer as it is.
    EXPECT_EQ(FailureDetail(FailureDetail("database is locked")), FailureDetail("database is locked"));
    EXPECT_EQ(FailureMessage("Error al abrir la base de datos.", "no such table: X"),
              "Error al abrir la base de datos.\n\nno such table: X");
    EXPECT_TRUE(FailureAdvice("database disk image is malformed").contains("last.mdb"));
}

}  // namespace
