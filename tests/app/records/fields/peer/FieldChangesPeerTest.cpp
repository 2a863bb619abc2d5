// User fields as changes of a real database: the field editor, driven as a person drives
// it, on SQLite and on a MariaDB server the test starts on loopback, both set up by the
// tool and scripts that make DB.mdb. The database's own client judges the schema and every
// record afterwards. On the server, a change cut off by a kill at each of its steps (a
// child process doing it, killed by its pid while another session holds a read) leaves
// the table and CAMPOS whole for the next start; and two installations work side by side.
#include "app/records/fields/UserFieldSteps.h"
#include "app/records/fields/peer/FieldChangeChild.h"
#include "app/records/fields/peer/ProgramDatabase.h"

#include "agenda/EventCustomFields.h"
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"
#include "shell/MessageDlg.h"
#include "records/CustomFieldColumns.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/StaleWrite.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/scheduler/EventStorage.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>

#include <csignal>

#include <gtest/gtest.h>

namespace {

const QString kVersionFile = QStringLiteral(PLANDORA_DB_DIR "/Version.mdb");

struct KindCase { const char* campo; const char* tipo; const char* type; };
const KindCase kKinds[] = {
    {"Aniversario", "Fecha", "datetime"}, {"Notas", "Memo", "longtext"}, {"VIP", "Sí/No", "tinyint(1)"},
    {"Importe", "Número", "double"}, {"Web2", "Enlace", "varchar(255)"}, {"Clave", "Texto", "varchar(255)"},
};

// A database of either kind with the program's schema, two contacts and two events.
class FieldsOnDatabase : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        QString error;
        server = StartProgramDatabase(GetParam(), error);
        ASSERT_TRUE(server) << error.toStdString();
        for (const char* row : {"INSERT INTO CONTACTOS (Nombre, Ciudad, Telefono) VALUES ('Ana', 'Madrid', '911')",
                                "INSERT INTO CONTACTOS (Nombre, Ciudad, Telefono) VALUES ('Luis', 'Sevilla', '954')",
                                "INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Ubicacion) VALUES "
                                "('Visita', '2024-03-06 09:00:00', '2024-03-06 10:00:00', 'Sala 1')",
                                "INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Ubicacion) VALUES "
                                "('Cena', '2024-03-07 21:00:00', '2024-03-07 23:00:00', 'Centro')"})
            ASSERT_TRUE(server->run(row)) << row;
        ASSERT_TRUE(db.open(server->connectionString())) << db.lastError().toStdString();
        previous = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            messages << request.text;
            return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrYes);
        });
    }
    void TearDown() override {
        SetMessageDlgResponder(previous);
        db.close();
    }
    bool mariadb() const { return QString(GetParam()) == "mariadb"; }
    std::string Columns(const QString& table) const {
        return server->view(mariadb() ? "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS "
                                        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + table + "'"
                                      : "SELECT group_concat(name, ',') FROM pragma_table_info('" + table + "')")
            .toStdString();
    }
    // Every record of the table, in the columns it had at `columns`.
    std::string Records(const QString& table, const std::string& columns) const {
        return server->view("SELECT " + QString::fromStdString(columns) + " FROM " + table + " ORDER BY 1").toStdString();
    }
    std::string Definitions() const {
        return server->view("SELECT Tabla, Campo FROM CAMPOS ORDER BY ID_CAMPOS").toStdString();
    }

    std::unique_ptr<PeerDatabase> server;
    Connection db;
    QStringList messages;
    MessageDlgResponder previous;
    QTemporaryDir data;
};

struct TableCase { const char* table; const char* taken; };
// A column of the program's, named in other letters' case.
const TableCase kTables[] = {{"CONTACTOS", "cIUDAD"}, {"EVENTOS", "UBICACION"}};

TEST_P(FieldsOnDatabase, OnlyAFieldsOwnColumnIsAddedOrDropped) {
    TFrameCampos frame(nullptr, &db, data.path(), kVersionFile);
    frame.show();
    QApplication::setActiveWindow(&frame);
    for (const TableCase& c : kTables) {
        SCOPED_TRACE(c.table);
        const std::string columns = Columns(c.table);
        const std::string records = Records(c.table, columns);

        // A name the table has: refused, nothing stored, the row kept to be corrected.
        messages.clear();
        AddFieldRow(frame, c.table, c.taken, "Texto", "Otra");
        EXPECT_EQ(messages, QStringList{QString(c.table) + "." + c.taken + " ya existe."});
        EXPECT_EQ(frame.QueryCampos->state(), Dataset::State::Insert);
        EXPECT_EQ(Definitions(), "");
        EXPECT_EQ(Columns(c.table), columns);
        EXPECT_EQ(Records(c.table, columns), records);

        // Corrected there, it is a new field: its column, its definition, every record as it was.
        TypeInFieldCell(frame, "Campo", "Sector");
        messages.clear();
        frame.dxBarDBNavPost1->trigger();
        EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
        EXPECT_EQ(Columns(c.table), columns + ",Sector");
        EXPECT_EQ(Definitions(), std::string(c.table) + "|Sector");
        EXPECT_EQ(Records(c.table, columns), records);
        ASSERT_TRUE(server->run(QString("UPDATE %1 SET Sector = 'Hostelería'").arg(c.table)));

        // Deleted: the question names it, its column goes with its values, nothing else changes.
        messages.clear();
        ASSERT_TRUE(frame.QueryCampos->locate("Campo", "Sector"));
        frame.dxBarDBNavDelete1->trigger();
        EXPECT_EQ(messages, QStringList{"¿Desea eliminar el campo Otra (" + QString(c.table) +
                                        ".Sector)? Sus valores en todos los registros se eliminarán con él."});
        EXPECT_EQ(Columns(c.table), columns);
        EXPECT_EQ(Definitions(), "");
        EXPECT_EQ(Records(c.table, columns), records);

        // A definition an older version let take a column of the program's goes alone.
        ASSERT_TRUE(server->run(QString("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('%1', '%2', 'Texto', 'X')")
                                    .arg(c.table, c.taken)));
        frame.QueryCampos->close();
        ASSERT_TRUE(frame.OpenCampos());
        ASSERT_TRUE(frame.QueryCampos->first());
        frame.dxBarDBNavDelete1->trigger();
        EXPECT_EQ(Definitions(), "");
        EXPECT_EQ(Columns(c.table), columns);
        EXPECT_EQ(Records(c.table, columns), records);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, FieldsOnDatabase, ::testing::Values("sqlite", "mariadb"));

// SQLite keeps a declared type as it is written; a server says what it made of it.
class FieldsOnServer : public FieldsOnDatabase {};

TEST_P(FieldsOnServer, EveryKindAddsAColumnOfItsType) {
    TFrameCampos frame(nullptr, &db, data.path(), kVersionFile);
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
}

INSTANTIATE_TEST_SUITE_P(Server, FieldsOnServer, ::testing::Values("mariadb"));

// A child process adds or deletes a field while this test's session holds a read (or a
// lock on CAMPOS) the child's statement waits for; the child is killed by its pid there.
class FieldChangeKilled : public FieldsOnDatabase {
protected:
    void TearDown() override {
        if (child.state() != QProcess::NotRunning) {
            ::kill(pid_t(child.processId()), SIGKILL);
            child.waitForFinished(20000);
        }
        FieldsOnDatabase::TearDown();
    }
    // The child's change, started while `holder` holds `held`, up to where `waitingStatement`
    // waits for it; the child's session.
    QString StartWaiting(Connection& holder, const char* change, const char* campo, const QString& held,
                         const QString& waitingStatement) {
        EXPECT_TRUE(holder.open(server->connectionString())) << holder.lastError().toStdString();
        EXPECT_TRUE(holder.beginTransaction());
        EXPECT_TRUE(holder.forEachRow(held, [](const QSqlQuery&) {})) << holder.lastError().toStdString();
        child.start(QCoreApplication::applicationFilePath(),
                    {"--field-change", server->connectionString(), change, "CONTACTOS", campo, data.path()});
        EXPECT_TRUE(child.waitForStarted());
        QString session;
        for (int i = 0; i < 600 && session.isEmpty() && child.state() == QProcess::Running; ++i) {
            session = server->view("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE '" + waitingStatement + "%'");
            if (session.isEmpty()) QThread::msleep(50);
        }
        EXPECT_FALSE(session.isEmpty()) << change << " never reached " << waitingStatement.toStdString() << ": "
                                        << child.readAllStandardError().toStdString();
        return session;
    }
    void KillWhileWaiting(const char* change, const char* campo, const QString& held, const QString& waitingStatement) {
        Connection holder;
        const QString session = StartWaiting(holder, change, campo, held, waitingStatement);
        ASSERT_FALSE(session.isEmpty());
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(20000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        // A change of the table gives up waiting on its own; a row's write goes on once the
        // read ends and is rolled back with the session the server finds gone. The session
        // is waited out whole: until it ends, the field's lock is the killed program's.
        const bool tableChange = waitingStatement.startsWith("ALTER");
        if (!tableChange) {
            ASSERT_TRUE(holder.commit());
        }
        for (int i = 0; i < 600 && server->view("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                                session) != "0";
             ++i)
            QThread::msleep(50);
        if (tableChange) {
            ASSERT_TRUE(holder.commit());
        }
    }
    // What the start does with the fields.
    MendedFields Start() {
        MendedFields mended;
        QString error;
        EXPECT_TRUE(MendFieldDefinitions(db, kVersionFile, mended, error)) << error.toStdString();
        return mended;
    }
    std::string Named() const { return server->view("SELECT Tabla, Campo FROM CAMPOS_EN_CURSO").toStdString(); }

    QProcess child;
};

// Each step of a change cut off, as the kill leaves the database and as the start leaves it.
struct KillStep {
    const char* change;
    const char* held;       // what this test's session holds meanwhile
    const char* waiting;    // the child's statement that waits for it
    bool column;            // left by the kill
    bool definition;
    bool named;
    bool undone;            // the start takes the addition back
    bool removed;           // the start removes the definition
    bool whole;             // the field is there, with its values, after the start
};
const KillStep kKillSteps[] = {
    {"add", "SELECT * FROM CAMPOS_EN_CURSO FOR UPDATE", "INSERT INTO CAMPOS_EN_CURSO", false, false, false, false, false, false},
    {"add", "SELECT * FROM CONTACTOS", "ALTER TABLE", false, false, true, true, false, false},
    // The column is made, its definition not: a column the start tells from another
    // program's by the name left for it, and takes away again.
    {"add", "SELECT * FROM CAMPOS FOR UPDATE", "INSERT INTO `CAMPOS`", true, false, true, true, false, false},
    {"drop", "SELECT * FROM CONTACTOS", "ALTER TABLE", true, true, false, false, false, true},
    {"drop", "SELECT * FROM CAMPOS FOR UPDATE", "DELETE FROM `CAMPOS`", false, true, false, false, true, false},
};

TEST_P(FieldChangeKilled, LeavesTheFieldWholeForTheNextStart) {
    const std::string columns = Columns("CONTACTOS");
    const std::string records = Records("CONTACTOS", columns);
    std::string withSector;
    for (const KillStep& step : kKillSteps) {
        SCOPED_TRACE(std::string(step.change) + " killed at " + step.waiting);
        const bool adding = std::string(step.change) == "add";
        if (!adding && Definitions().empty()) {
            TFrameCampos frame(nullptr, &db, data.path(), kVersionFile);
            AddFieldRow(frame, "CONTACTOS", "Sector", "Texto", "Sector");
            ASSERT_TRUE(server->run("UPDATE CONTACTOS SET Sector = 'Hostelería'"));
            withSector = Records("CONTACTOS", columns + ",Sector");
        }
        KillWhileWaiting(step.change, "Sector", step.held, step.waiting);
        EXPECT_EQ(Columns("CONTACTOS"), step.column ? columns + ",Sector" : columns);
        EXPECT_EQ(Definitions(), step.definition ? "CONTACTOS|Sector" : "");
        EXPECT_EQ(Named(), step.named ? "CONTACTOS|Sector" : "");

        const MendedFields mended = Start();
        EXPECT_EQ(mended.additionsUndone, step.undone ? QStringList{"CONTACTOS.Sector"} : QStringList());
        EXPECT_EQ(mended.definitionsRemoved, step.removed ? QStringList{"CONTACTOS.Sector"} : QStringList());
        EXPECT_EQ(Named(), "");
        EXPECT_EQ(Columns("CONTACTOS"), step.whole ? columns + ",Sector" : columns);
        EXPECT_EQ(Definitions(), step.whole ? "CONTACTOS|Sector" : "");
        EXPECT_EQ(step.whole ? Records("CONTACTOS", columns + ",Sector") : Records("CONTACTOS", columns),
                  step.whole ? withSector : records);
    }
}

// A start on another installation while a colleague's program adds a field leaves the
// change alone: the column waiting for its definition is the colleague's.
TEST_P(FieldChangeKilled, AStartLeavesAChangeUnderWayAlone) {
    const std::string columns = Columns("CONTACTOS");
    Connection holder;
    ASSERT_FALSE(StartWaiting(holder, "add", "Sector", "SELECT * FROM CAMPOS FOR UPDATE", "INSERT INTO `CAMPOS`").isEmpty());
    const MendedFields mended = Start();
    EXPECT_TRUE(mended.additionsUndone.isEmpty() && mended.definitionsRemoved.isEmpty());
    EXPECT_EQ(Columns("CONTACTOS"), columns + ",Sector");
    ASSERT_TRUE(holder.commit());
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(Definitions(), "CONTACTOS|Sector");
    EXPECT_EQ(Named(), "");
    EXPECT_EQ(Columns("CONTACTOS"), columns + ",Sector");
}

// Deleting a definition whose column is already gone removes it.
TEST_P(FieldChangeKilled, ADefinitionWhoseColumnIsGoneIsDeleted) {
    ASSERT_TRUE(server->run("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('EVENTOS', 'Sala', 'Texto', 'Sala')"));
    TFrameCampos frame(nullptr, &db, data.path(), kVersionFile);
    ASSERT_TRUE(frame.QueryCampos->first());
    frame.dxBarDBNavDelete1->trigger();
    EXPECT_EQ(Definitions(), "");
    EXPECT_EQ(messages.size(), 1) << "the question only: " << messages.join(" / ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Server, FieldChangeKilled, ::testing::Values("mariadb"));

// Two installations on one database: A changes the fields while B, running, has its contacts
// list open and types into its record form, or its event editor, with real keys.
class TwoInstallations : public FieldsOnDatabase {
protected:
    void SetUp() override {
        FieldsOnDatabase::SetUp();
        ASSERT_TRUE(colleague.open(server->connectionString())) << colleague.lastError().toStdString();
        list = OpenContacts(QString(), &colleague);
        frame = std::make_unique<TFrameCampos>(nullptr, &db, data.path(), kVersionFile);
    }
    void TearDown() override {
        list.reset();
        frame.reset();
        colleague.close();
        FieldsOnDatabase::TearDown();
    }
    // Clicks the field, then types into whatever has the keyboard, one key at a time.
    static void TypeInto(QWidget* field, const QString& text) {
        QTest::mouseClick(field, Qt::LeftButton);
        if (auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget())) line->selectAll();
        for (const QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    static QLineEdit* Line(TBrimDBForm& form, const char* name) {
        QWidget* editor = form.findChild<QWidget*>(name);
        if (auto* date = qobject_cast<DbDateEdit*>(editor)) return date->DateEdit()->Line();
        return editor ? static_cast<DbTextEdit*>(editor)->Line() : nullptr;
    }
    Connection colleague;
    std::unique_ptr<TBrimDBFormList> list;   // B's
    std::unique_ptr<TFrameCampos> frame;     // A's
};

TEST_P(TwoInstallations, ARunningFormStoresAColleaguesNewFieldsAndSaysWhatADeletedOneHeld) {
    AddFieldRow(*frame, "CONTACTOS", "Sector", "Texto", "Sector");
    AddFieldRow(*frame, "CONTACTOS", "FechaAlta", "Fecha", "Fecha alta");
    ASSERT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();

    WithRecordForm(*list, list->DataSetInsert1, [&](TBrimDBForm& form) {
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(Line(form, "CONTACTOSSector") && Line(form, "CONTACTOSFechaAlta")) << "B shows both";
        TypeInto(Line(form, "Nombre"), "Bea");
        TypeInto(Line(form, "CONTACTOSSector"), "Hosteleria");
        TypeInto(Line(form, "CONTACTOSFechaAlta"), "01/02/2020");
        form.accept();
        EXPECT_FALSE(form.isVisible()) << messages.join(" / ").toStdString();
    });
    EXPECT_EQ(server->view("SELECT Sector, FechaAlta FROM CONTACTOS WHERE Nombre = 'Bea'"), "Hosteleria|2020-02-01 00:00:00");

    ASSERT_TRUE(list->QueryMaster->locate("Nombre", "Bea"));
    WithRecordForm(*list, list->DataSetEdit1, [&](TBrimDBForm& form) {
        QApplication::setActiveWindow(&form);
        TypeInto(Line(form, "Email"), "bea@example.com");
        TypeInto(Line(form, "CONTACTOSFechaAlta"), "03/04/2021");
        TypeInto(Line(form, "Email"), "bea@example.com");
        ASSERT_TRUE(frame->QueryCampos->locate("Campo", "FechaAlta"));
        frame->dxBarDBNavDelete1->trigger();   // A deletes the field meanwhile
        messages.clear();
        form.accept();
        EXPECT_FALSE(form.isVisible());
        // The value as the conflict message of two users shows one.
        EXPECT_EQ(messages.join(" / ").toStdString(),
                  ("Los cambios se han guardado, salvo lo escrito en estos campos, que otro usuario ha eliminado mientras "
                   "usted editaba:\n\nFecha alta: " + OtherUsersValueText(QDateTime(QDate(2021, 4, 3), QTime(0, 0))))
                      .toStdString());
    });
    EXPECT_EQ(server->view("SELECT Email, Sector FROM CONTACTOS WHERE Nombre = 'Bea'"), "bea@example.com|Hosteleria");
    EXPECT_EQ(Columns("CONTACTOS").find("FechaAlta"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Databases, TwoInstallations, ::testing::Values("sqlite", "mariadb"));

// Two programs on one SQLite file are two installations as well.
class TwoInstallationsEvents : public TwoInstallations {};

// B's event editor is open on "Visita" with the user field A deletes: B's save stores the
// rest, says what the field held, and the agenda's next save goes through without a word.
TEST_P(TwoInstallationsEvents, AnOpenEventEditorStoresTheRestAndSaysWhatADeletedFieldHeld) {
    AddFieldRow(*frame, "EVENTOS", "Sala", "Texto", "Sala de juntas");
    ASSERT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    // B's agenda declares the fields as its window does: every installation's, then CAMPOS'.
    Dataset calendar(&colleague);
    calendar.setSql("SELECT * FROM EVENTOS");
    EventStorage& events = EventStorage::Of(calendar);
    for (const QString& field : EventCustomFields()) ASSERT_TRUE(events.AddCustomField(field));
    ASSERT_TRUE(events.AddCustomField("Sala"));
    ASSERT_TRUE(events.Refresh()) << events.lastError().toStdString();
    EventStorageView view(events);
    const auto edit = [&](const std::function<void(TBrimcxSchedulerEventEditorForm&)>& step) {
        const auto it = std::find_if(events.Events().begin(), events.Events().end(),
                                     [](const SchedulerEvent& e) { return e.Caption().startsWith("Visita"); });
        ASSERT_NE(it, events.Events().end());
        const SchedulerEvent visita = *it;
        TBrimcxSchedulerEventEditorForm::Runner() = [&](TBrimcxSchedulerEventEditorForm& form) {
            form.show();
            QApplication::setActiveWindow(&form);
            step(form);
            return form.result();
        };
        TBrimcxSchedulerEventEditorForm::EditEvent(nullptr, view, {&visita, visita.Type(), -1, visita.Start(), visita.Finish()});
        TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) { return form.exec(); };
    };
    const auto save = [](TBrimcxSchedulerEventEditorForm& form) {
        for (QToolButton* button : form.findChildren<QToolButton*>())
            if (button->isVisible() && button->defaultAction() == form.dxBarLargeButtonGuardaryCerrar) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no Guardar y cerrar button";
    };

    edit([&](TBrimcxSchedulerEventEditorForm& form) {
        auto* sala = form.findChild<DbTextEdit*>("EVENTOSSala");
        ASSERT_TRUE(sala) << "B shows the field";
        TypeInto(form.findChild<QLineEdit*>("teSubject"), "Visita 2");
        TypeInto(sala->Line(), "Sala 3");
        ASSERT_TRUE(frame->QueryCampos->locate("Campo", "Sala"));
        frame->dxBarDBNavDelete1->trigger();   // A deletes the field meanwhile
        messages.clear();
        save(form);
        EXPECT_FALSE(form.isVisible()) << messages.join(" / ").toStdString();
        EXPECT_EQ(messages.join(" / ").toStdString(),
                  "Los cambios se han guardado, salvo lo escrito en estos campos, que otro usuario ha eliminado mientras "
                  "usted editaba:\n\nSala de juntas: «Sala 3»");
    });
    EXPECT_EQ(Columns("EVENTOS").find("Sala"), std::string::npos);
    EXPECT_EQ(server->view("SELECT Asunto, Ubicacion FROM EVENTOS ORDER BY ID_EVENTOS"), "Visita 2|Sala 1\nCena|Centro");

    messages.clear();
    edit([&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_FALSE(form.findChild<DbTextEdit*>("EVENTOSSala")) << "the field is gone";
        TypeInto(form.findChild<QLineEdit*>("teLocation"), "Sala 2");
        save(form);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_EQ(server->view("SELECT Asunto, Ubicacion FROM EVENTOS ORDER BY ID_EVENTOS"), "Visita 2|Sala 2\nCena|Centro");
}

INSTANTIATE_TEST_SUITE_P(Databases, TwoInstallationsEvents, ::testing::Values("sqlite", "mariadb"));

}  // namespace
