// The field editor on a MariaDB server the test starts on loopback, set up by the same
// tool and scripts that make DB.mdb: every kind adds a column of the right type and
// deleting the rows drops them, as the mariadb client's SHOW COLUMNS tells.
#include "peers/PeerDatabase.h"

#include "shell/MessageDlg.h"
#include "records/UnitFrameCampos.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"

#include <QAction>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct KindCase { const char* campo; const char* tipo; const char* type; };
const KindCase kKinds[] = {
    {"Aniversario", "Fecha", "datetime"}, {"Notas", "Memo", "longtext"}, {"VIP", "Sí/No", "tinyint(1)"},
    {"Importe", "Número", "double"}, {"Web2", "Enlace", "varchar(255)"}, {"Clave", "Texto", "varchar(255)"},
};

TEST(FieldEditorOnMariaDb, AddsAndDropsTheColumns) {
    auto server = PeerDatabase::make("mariadb");
    QString error;
    ASSERT_TRUE(server->start(error)) << error.toStdString();
    ASSERT_TRUE(server->setUpWithTool(PLANDORA_DBFILES, PLANDORA_SOURCE_DIR "/app/db/bootstrap.sql",
                                      PLANDORA_DB_DIR "/Version.mdb", error)) << error.toStdString();
    Connection db;
    ASSERT_TRUE(db.open(server->connectionString(), SqlDialect::MySql)) << db.lastError().toStdString();
    QStringList messages;
    const auto previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        messages << request.text;
        return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrYes);
    });
    QTemporaryDir data;
    {
        TFrameCampos frame(nullptr, &db, data.path());
        for (const KindCase& c : kKinds) {
            frame.dxBarDBNavInsert1->trigger();
            for (const auto& [field, value] : {std::pair{"Tabla", "CONTACTOS"}, {"Campo", c.campo}, {"Tipo", c.tipo},
                                              {"Etiqueta", c.campo}})
                frame.QueryCampos->setValue(field, QString::fromUtf8(value));
            frame.dxBarDBNavPost1->trigger();
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
        for (const KindCase& c : kKinds)
            EXPECT_EQ(server->view(QString("SHOW COLUMNS FROM CONTACTOS LIKE '%1'").arg(c.campo)).section('|', 0, 1),
                      QString(c.campo) + "|" + c.type);
        EXPECT_EQ(server->view("SELECT COUNT(*) FROM CAMPOS"), "6");

        // The same name again, in other letters' case: only the row, and the message.
        frame.dxBarDBNavInsert1->trigger();
        for (const auto& [field, value] : {std::pair{"Tabla", "CONTACTOS"}, {"Campo", "aniversario"}, {"Tipo", "Fecha"},
                                          {"Etiqueta", "Otra"}})
            frame.QueryCampos->setValue(field, QString::fromUtf8(value));
        frame.dxBarDBNavPost1->trigger();
        EXPECT_EQ(messages, QStringList({"CONTACTOS.aniversario ya existe."}));
        messages.clear();
        frame.dxBarDBNavCancel1->trigger();

        // Deleting the rows drops their columns; the first row's column went with the
        // repeated name's row, so dropping it fails and that row stays, with the error shown.
        for (int row = frame.QueryCampos->recordCount() - 1; row >= 0; --row) {
            ASSERT_TRUE(frame.QueryCampos->moveTo(row));
            frame.dxBarDBNavDelete1->trigger();
        }
        EXPECT_EQ(messages.size(), 7 + 1) << "seven confirmations and one error";
    }
    for (const KindCase& c : kKinds)
        EXPECT_EQ(server->view(QString("SHOW COLUMNS FROM CONTACTOS LIKE '%1'").arg(c.campo)), "") << c.campo;
    EXPECT_EQ(server->view("SELECT COUNT(*) FROM CAMPOS"), "1") << "the row whose column was gone already stays";
    SetMessageDlgResponder(previous);
    db.close();
}

}  // namespace
