// Files attached to events: the buffer belongs to the event the editor loaded, is
// stored with it in one transaction, and brings back what the file's program saves.
// A recording "xdg-open" first on PATH plays the program.
#include "app/FakeOpener.h"
#include "app/agenda/EventsFixture.h"

#include "shell/FileDialogs.h"
#include "platform/data/Dataset.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTextEdit>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The script appends the path it was asked to open to the file named by DOCUMENT_LOG. Only when
// DOCUMENT_MODE is "rewrite" does it overwrite that file with "editado". It exits 0 in both modes.
constexpr char kHandler[] = R"(#!/bin/sh
printf '%s\n' "$1" >> "$DOCUMENT_LOG"
[ "$DOCUMENT_MODE" = rewrite ] && printf 'editado' > "$1"
exit 0
)";

// Each test gets its own bin and files directories, the handler installed as xdg-open,
// DOCUMENT_MODE set to "none", a 3000-byte plano.pdf, and a file dialog that answers with whatever
// chosen holds.
class Attachments : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        QFile handler(bin.filePath("xdg-open"));
        ASSERT_TRUE(handler.open(QIODevice::WriteOnly));
        handler.write(kHandler);
        handler.close();
        // The handler needs owner-execute, or the shell cannot run it as xdg-open.
        handler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        previousPath = qgetenv("PATH");
        // Putting bin in front of the saved PATH makes its xdg-open the one found first. TearDown
        // puts the saved value back.
        qputenv("PATH", (bin.path() + u':').toUtf8() + previousPath);
        qputenv("DOCUMENT_LOG", bin.filePath("log").toUtf8());
        qputenv("DOCUMENT_MODE", "none");
        plano = WriteFile("plano.pdf", QByteArray(3000, 'p'));
        // The responder ignores the request and returns chosen as it is at call time, which is why
        // Attach sets chosen before triggering the action.
        SetFileDialogResponder([this](const FileDialogRequest&) { return chosen; });
    }
    void TearDown() override {
        // PATH is restored before the fixture's own teardown runs, so later tests do not find this
        // directory's xdg-open.
        qputenv("PATH", previousPath);
        EventsFixture::TearDown();
    }
    // The returned path is the full name inside files. The QFile closes when the function returns,
    // so the bytes are on disk before the caller attaches the file.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // The condition is pasted as raw SQL; "1 = 1" counts every row of the table.
    int Rows(const QString& where) { return Scalar("SELECT COUNT(*) FROM EVENTOS_ARCHIVOS WHERE " + where).toInt(); }
    // This plays the user's choice of a file: the file dialog that the insert action opens returns
    // path.
    void Attach(TBrimcxSchedulerEventEditorForm& form, const QString& path) {
        chosen = path;
        form.ActionInsertAtt->trigger();
    }

    QTemporaryDir bin, files;
    QByteArray previousPath;
    QString plano, chosen;
};

TEST_F(Attachments, ANewEventsFilesAreStoredWithItsKeyAndTheSameFileTwiceIsTwoRows) {
    ASSERT_TRUE(EditNew("Con planos", [&](TBrimcxSchedulerEventEditorForm& form) {
        EXPECT_FALSE(form.PanelATT->isVisible());
        Attach(form, plano);
        Attach(form, plano);
        // The same path attached twice makes two rows; nothing merges them.
        ASSERT_EQ(form.QueryArchivos->recordCount(), 2);
        EXPECT_TRUE(form.QueryArchivos->value("ID_EVENTOS").isNull()) << "no key before the event is stored";
        EXPECT_EQ(form.QueryArchivos->value("Tamano").toInt(), 3);   // 3000 bytes, rounded up
        EXPECT_TRUE(form.PanelATT->isVisible());
        EXPECT_TRUE(form.OK());
    }));
    const qint64 id = LastEventId();
    // length(Archivo) = 3000 checks that the whole file was stored in each of both rows, not only
    // its name.
    EXPECT_EQ(Rows(QString("ID_EVENTOS = %1 AND Nombre = 'plano.pdf' AND length(Archivo) = 3000").arg(id)), 2);
    EXPECT_EQ(Stored("ConAdjunto", id).toInt(), 1);

    // Removing the last one hides the strip, and the event has no attachment then.
    EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
        // There is one delete for each of the two rows.
        form.dxBarDBNavDelete1->trigger();
        form.dxBarDBNavDelete1->trigger();
        EXPECT_FALSE(form.PanelATT->isVisible());
        EXPECT_TRUE(form.OK());
    });
    EXPECT_EQ(Rows(QString("ID_EVENTOS = %1").arg(id)), 0);
    EXPECT_EQ(Stored("ConAdjunto", id).toInt(), 0);
}

struct SizeCase { int kb; const char* text; };
// Up to 1024 KB the size is shown in KB. From 1025 KB it is shown in MB with a decimal comma: 1536
// / 1024 = 1.5, written "1,5".
constexpr SizeCase kSizes[] = {{0, "a.pdf (0 KB)"}, {1024, "a.pdf (1024 KB)"}, {1025, "a.pdf (1 MB)"}, {1536, "a.pdf (1,5 MB)"}};

TEST_F(Attachments, ACardShowsTheNameWithTheSizeInKbUpTo1024) {
    for (const SizeCase& c : kSizes) EXPECT_EQ(TBrimcxSchedulerEventEditorForm::AttachmentText("a.pdf", c.kb), c.text);
}

// A file of a few bytes is 1 KB on its card and in the database; only an empty one is 0.
TEST_F(Attachments, AFileOfAFewBytesIsOneKbNotZero) {
    // A 34-byte file is 0.03 KB, yet it must show and store as 1. Only the zero-byte file gets 0.
    const QString note = WriteFile("nota.txt", QByteArray(34, 'n'));
    const QString empty = WriteFile("vacio.txt", QByteArray());
    ASSERT_TRUE(EditNew("Con nota", [&](TBrimcxSchedulerEventEditorForm& form) {
        for (const auto& [path, shown] : {std::pair{note, "nota.txt (1 KB)"}, std::pair{empty, "vacio.txt (0 KB)"}}) {
            Attach(form, path);
            EXPECT_EQ(TBrimcxSchedulerEventEditorForm::AttachmentText(form.QueryArchivos->value("Nombre").toString(),
                                                                       form.QueryArchivos->value("Tamano")),
                      shown);
        }
        EXPECT_TRUE(form.OK());
    }));
    // The size on the card is the one the database holds too: one row named nota.txt with Tamano
    // 1.
    EXPECT_EQ(Rows("Nombre = 'nota.txt' AND Tamano = 1"), 1);
}

TEST_F(Attachments, AnOccurrenceGetsCopiesOfItsPatternsFilesAndThePatternKeepsItsOwn) {
    const qint64 pattern = Post("Diaria", At(2024, 3, 4, 9), true);
    // The pattern's file row is written straight into the table, with a one-byte content.
    Execute(QString("INSERT INTO EVENTOS_ARCHIVOS (ID_EVENTOS, Nombre, Archivo, Tamano) VALUES (%1, 'orden.txt', X'6F', 0)")
                .arg(pattern));
    answer = mrYes;
    // With answer set to mrYes, this date's occurrence alone is edited. Storing it makes an
    // exception, whose Tipo is checked below.
    ASSERT_TRUE(Edit(OccurrenceOn(pattern, QDate(2024, 3, 6)), [&](TBrimcxSchedulerEventEditorForm& form) {
        ASSERT_EQ(form.QueryArchivos->recordCount(), 1);
        EXPECT_EQ(form.QueryArchivos->value("Nombre").toString(), "orden.txt");
        // The copied row is deleted and plano.pdf is attached in its place. The assertions below
        // show the pattern's own row is untouched.
        form.dxBarDBNavDelete1->trigger();
        Attach(form, plano);
        EXPECT_TRUE(form.OK());
    }));
    const qint64 exception = LastEventId();
    EXPECT_EQ(Stored("Tipo", exception).toInt(), int(EventType::Exception));
    EXPECT_EQ(Rows(QString("ID_EVENTOS = %1 AND Nombre = 'plano.pdf'").arg(exception)), 1);
    // The exception holds plano.pdf alone: the copy deleted in the editor was never stored.
    EXPECT_EQ(Rows(QString("ID_EVENTOS = %1").arg(exception)), 1);
    EXPECT_EQ(Rows(QString("ID_EVENTOS = %1 AND Nombre = 'orden.txt'").arg(pattern)), 1) << "the pattern's row stays";
}

struct OpenCase { const char* mode; const char* stored; };
// In "none" mode the handler leaves its copy as written, so the row keeps "original". In "rewrite"
// mode the row gets what the handler wrote back.
constexpr OpenCase kOpen[] = {{"none", "original"}, {"rewrite", "editado"}};

TEST_F(Attachments, OpeningAFileBringsBackWhatItsProgramSavedIntoTheBuffer) {
    for (const OpenCase& c : kOpen) {
        qputenv("DOCUMENT_MODE", c.mode);
        const qint64 id = Post(c.mode, At(2024, 3, 6, 9));
        // The stored name carries a parent-directory step, yet the copy is expected at
        // temp/informe.txt under the data folder.
        Execute(QString("INSERT INTO EVENTOS_ARCHIVOS (ID_EVENTOS, Nombre, Archivo, Tamano, Fecha) VALUES "
                        "(%1, '../informe.txt', CAST('original' AS BLOB), 0, '2020-01-01 10:00:00')").arg(id));
        ASSERT_TRUE(EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            form.cxGridATTDBCardView1->setCurrentIndex(form.cxGridATTDBCardView1->model()->index(0, 0));
            // This selects the first card and opens it as a double click would.
            form.cxGridATTDBCardView1CellDblClick();
            // The editor stays enabled while the file's program runs.
            EXPECT_TRUE(form.isEnabled());
            EXPECT_TRUE(FakeOpener::WaitForAll());
            EXPECT_TRUE(QFile::exists(folder.dataFile("temp/informe.txt"))) << "written inside temp only";
            EXPECT_TRUE(form.OK());
        }));
        EXPECT_EQ(Scalar(QString("SELECT CAST(Archivo AS TEXT) FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS = %1").arg(id)).toString(),
                  c.stored) << c.mode;
    }
}

// The program stays usable while a file is open in its program: an edit that program saves
// after the editor closed, by "Guardar y cerrar" or by "Cancelar", reaches the file's row,
// and opening the file again finds its copy as the row holds it and asks nothing.
TEST_F(Attachments, AnEditSavedAfterTheEditorClosedReachesItsRow) {
    // When attachedNow is false, the row exists before the editor opens. When it is true, the file
    // is attached in the editor just before it is opened, so its row has no event key until the
    // event is stored.
    struct Closing { const char* name; bool attachedNow; std::function<void(TBrimcxSchedulerEventEditorForm&)> close; };
    const Closing closings[] = {{"Guardar y cerrar", false, [](auto& form) { form.dxBarLargeButtonGuardaryCerrar->trigger(); }},
                                {"Cancelar", false, [](auto& form) { form.reject(); }},
                                // its row gets its key as the event is stored
                                {"Adjuntado y guardado", true, [](auto& form) { form.dxBarLargeButtonGuardaryCerrar->trigger(); }}};
    // This is where opening a file of the event leaves its copy, the file the test later writes as
    // the program would.
    const QString copy = folder.dataFile("temp/informe.txt");
    const QString attached = WriteFile("informe.txt", "original");
    for (const Closing& c : closings) {
        SCOPED_TRACE(c.name);
        const qint64 id = Post(c.name, At(2024, 3, 6, 9));
        if (!c.attachedNow)
            Execute(QString("INSERT INTO EVENTOS_ARCHIVOS (ID_EVENTOS, Nombre, Archivo, Tamano, Fecha) VALUES "
                            "(%1, 'informe.txt', CAST('original' AS BLOB), 0, '2020-01-01 10:00:00')").arg(id));
        // The stored content and its size in KB, joined by '|', so both can be checked from one
        // query.
        const auto stored = [&] {
            return Scalar(QString("SELECT CAST(Archivo AS TEXT) || '|' || Tamano FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS = %1").arg(id))
                .toString();
        };
        const auto open = [&](TBrimcxSchedulerEventEditorForm& form) {
            form.cxGridATTDBCardView1->setCurrentIndex(form.cxGridATTDBCardView1->model()->index(0, 0));
            form.cxGridATTDBCardView1CellDblClick();
            EXPECT_TRUE(FakeOpener::WaitForAll());
        };
        EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            if (c.attachedNow) Attach(form, attached);
            open(form);
            c.close(form);
        });
        ASSERT_FALSE(QApplication::activeModalWidget()) << "the editor closed";
        QFile file(copy);   // its program saves now
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text is 17 bytes in UTF-8, "é" taking two, plus 2000 more: 2017 bytes is 1.97 KB,
        // which rounds up to the 2 checked below.
        file.write(QByteArray("editado después ") + QByteArray(2000, 'x'));
        file.close();
        // The row's update comes some time after the write, so the test polls for up to 20
        // seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return stored().startsWith(QString::fromUtf8("editado después ")); }, 20000)) << stored().left(40).toStdString();
        EXPECT_TRUE(stored().endsWith("|2")) << "its size in KB";
        // The seeded date must have been replaced when the edit reached the row.
        EXPECT_NE(Scalar(QString("SELECT Fecha FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS = %1").arg(id)).toString(), "2020-01-01 10:00:00");
        // Messages are cleared so that only what the second opening shows is checked.
        folder.messages.clear();
        EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            open(form);
            form.reject();
        });
        EXPECT_EQ(Messages(), QStringList()) << "nothing asked";
        // Reopening left the copy as the row holds it, with the later edit still at its start.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("editado después "));
        file.close();
    }
}

TEST_F(Attachments, EditingAThenMovingBLeavesAsFilesWithA) {
    const qint64 a = Post("A", At(2024, 3, 6, 9));
    const qint64 b = Post("B", At(2024, 3, 6, 11));
    ASSERT_TRUE(EditStored(a, [&](TBrimcxSchedulerEventEditorForm& form) {
        Attach(form, plano);
        EXPECT_TRUE(form.OK());
    }));
    // B is moved through the calendar, which stores B while A's files are no longer being edited.
    const SchedulerEvent* moved = Storage().GetEventByID(b);
    ASSERT_TRUE(agenda->Scheduler->MoveEvent({moved, EventType::None, -1, moved->Start(), moved->Finish()},
                                             At(2024, 3, 6, 15), At(2024, 3, 6, 16)));
    EXPECT_EQ(Rows(QString("ID_EVENTOS = %1").arg(a)), 1);
    EXPECT_EQ(Rows(QString("ID_EVENTOS = %1").arg(b)), 0);

    // A cancelled editor leaves nothing in the buffer for the next write.
    EditStored(b, [&](TBrimcxSchedulerEventEditorForm& form) { Attach(form, plano); });
    EXPECT_FALSE(DataModuleMain->QueryArchivos->isOpen());
    // Only A's one row remains in the whole table.
    EXPECT_EQ(Rows("1 = 1"), 1);
}

TEST_F(Attachments, DeletingFromTheCalendarTakesTheFilesAlongAndARefusedWriteIsReported) {
    const qint64 a = Post("A", At(2024, 3, 6, 9));
    // The row holds only a name; deleting the event must take it along.
    Execute(QString("INSERT INTO EVENTOS_ARCHIVOS (ID_EVENTOS, Nombre) VALUES (%1, 'acta.pdf')").arg(a));
    auto occurrenceOf = [&](qint64 event) {
        const SchedulerEvent* stored = Storage().GetEventByID(event);
        return EventOccurrence{stored, EventType::None, -1, stored->Start(), stored->Finish()};
    };

    // These two triggers make every DELETE and every UPDATE of EVENTOS abort, so both calendar
    // calls below fail.
    Execute("CREATE TRIGGER Bloqueo BEFORE DELETE ON EVENTOS BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
    Execute("CREATE TRIGGER Congelado BEFORE UPDATE ON EVENTOS BEGIN SELECT RAISE(ABORT, 'congelado'); END");
    EXPECT_FALSE(agenda->Scheduler->DeleteEvent(occurrenceOf(a)));
    EXPECT_FALSE(agenda->Scheduler->MoveEvent(occurrenceOf(a), At(2024, 3, 6, 15), At(2024, 3, 6, 16)));
    // The deletion is asked first, as the editor's is.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], "¿Desea eliminar esta actividad?");
    // shown[1] comes from the refused delete and shown[2] from the refused move; the details carry
    // each trigger's text.
    EXPECT_TRUE(shownDetails[1].contains("bloqueado")) << shownDetails[1].toStdString();
    EXPECT_TRUE(shownDetails[2].contains("congelado")) << shownDetails[2].toStdString();
    // The file row survives the refused deletion.
    EXPECT_EQ(Rows(QString("ID_EVENTOS = %1").arg(a)), 1);

    Execute("DROP TRIGGER Bloqueo");
    // Congelado still aborts any UPDATE of EVENTOS, yet deletion is expected to succeed now,
    // taking the file row with it.
    EXPECT_TRUE(agenda->Scheduler->DeleteEvent(occurrenceOf(a)));
    EXPECT_EQ(Rows("1 = 1"), 0);
    // The fourth message is the question alone, with no error after it.
    EXPECT_EQ(shown.size(), 4) << "asked, and nothing else to say";
}

TEST_F(Attachments, WhenTheFilesCannotBeStoredNeitherIsTheEventAndTheEditorKeepsThem) {
    // Every insert into the files table now aborts, so storing the event's file fails.
    Execute("CREATE TRIGGER Rechazo BEFORE INSERT ON EVENTOS_ARCHIVOS BEGIN SELECT RAISE(ABORT, 'sin sitio'); END");
    const qint64 before = LastEventId();
    ASSERT_TRUE(EditNew("Fallida", [&](TBrimcxSchedulerEventEditorForm& form) {
        QTest::keyClicks(form.DBRichViewEdit, "notas");
        Attach(form, plano);
        EXPECT_FALSE(form.OK());
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(shownDetails.back().contains("sin sitio"));
        // The event insert is undone with the failed file insert, so the last event key is the one
        // from before.
        EXPECT_EQ(LastEventId(), before) << "no event without its files";
        EXPECT_EQ(Rows("1 = 1"), 0);
        // The storage holds no event under the key the insert would have used.
        EXPECT_EQ(Storage().GetEventByID(before + 1), nullptr);
        EXPECT_EQ(form.DBRichViewEdit->toPlainText(), "notas");
        // The editor keeps the typed notes and the attached file for another try.
        EXPECT_EQ(form.QueryArchivos->recordCount(), 1);

        // With the trigger dropped, the same open editor stores both the event and its file.
        Execute("DROP TRIGGER Rechazo");
        EXPECT_TRUE(form.OK()) << form.LastError().toStdString();
    }));
    const qint64 id = LastEventId();
    EXPECT_EQ(Stored("Asunto", id).toString(), "Fallida");
    EXPECT_EQ(Rows(QString("ID_EVENTOS = %1").arg(id)), 1);
}

}  // namespace
