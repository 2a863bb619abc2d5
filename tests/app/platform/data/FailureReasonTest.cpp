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
    {"/home/ana/notas.rtf: No such file or directory", FailureCause::NoFile},
    {"Can't connect to server on '127.0.0.1' (115)", FailureCause::ServerAway},
    {"Lost connection to server during query", FailureCause::ServerAway},
    {"no such table: PAISES", FailureCause::Unknown},
    {"", FailureCause::Unknown},
};

TEST(FailureReason, ReadsTheCauseFromTheDriversWords) {
    for (const CauseCase& c : kCauses) EXPECT_EQ(CauseOfFailure(c.driverText), c.cause) << c.driverText;
}

TEST(FailureReason, TheMessageSaysWhatFailedWhyAndWhatToDoAndCarriesTheDriversWordsAsDetails) {
    const QString said = FailureMessage("No se han podido guardar los cambios.", "database or disk is full");
    EXPECT_EQ(MessageText(said), "No se han podido guardar los cambios.\n\n"
                                 "El disco está lleno. Libere espacio en él (o elija otra carpeta) y vuelva a intentarlo.");
    EXPECT_EQ(MessageDetails(said), "database or disk is full");
    // A detail already said passes through the next layer as it is.
    EXPECT_EQ(FailureDetail(FailureDetail("database is locked")), FailureDetail("database is locked"));
    // A cause the program does not know still says what to do; the words stay details.
    const QString unknown = FailureMessage("Error al abrir la base de datos.", "no such table: X");
    EXPECT_TRUE(MessageText(unknown).startsWith("Error al abrir la base de datos.\n\nVuelva a intentarlo."));
    EXPECT_FALSE(MessageText(unknown).contains("no such table"));
    EXPECT_EQ(MessageDetails(unknown), "no such table: X");
    EXPECT_TRUE(FailureAdvice("database disk image is malformed").contains("last.mdb"));
}

// Messages joined by their callers keep each one's details apart from every text.
TEST(FailureReason, DetailsStayDetailsWhereverTheMessageIsJoined) {
    const QString joined = FailureMessage("Primero.", "disk I/O error") + "\n\n" +
                           WithDetails("Segundo.", FailureDetail("database or disk is full"));
    EXPECT_EQ(MessageText(joined), "Primero.\n\nVuelva a intentarlo. Si el error se repite, los detalles de este "
                                   "mensaje dicen lo que ha respondido el sistema.\n\nSegundo.");
    EXPECT_TRUE(MessageDetails(joined).contains("disk I/O error"));
    EXPECT_TRUE(MessageDetails(joined).contains("database or disk is full"));
    EXPECT_EQ(MessageText("Sin detalles."), "Sin detalles.");
    EXPECT_EQ(MessageDetails("Sin detalles."), "");
}

}  // namespace
