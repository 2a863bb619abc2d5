// A contact's documents opened with their program and stored back. A recording
// "xdg-open" put first on PATH plays the program; the sqlite3 CLI reads what was stored.
#include "app/shell/BuiltInstallation.h"
#include "shell/FileDialogs.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/grid/GridView.h"
#include "platform/shell/ActionList.h"
#include "platform/shell/DocumentOpener.h"
#include "app/FakeOpener.h"
#include "platform/shell/TemporaryDocuments.h"

#include <QAction>
#include <QBuffer>
#include <QHeaderView>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include "app/QtPrinters.h"

namespace {

// The handler: records its argument, then acts as $DOCUMENT_MODE says.
constexpr char kHandler[] = R"(#!/bin/sh
printf '%s\n' "$1" >> "$DOCUMENT_LOG"
case "$DOCUMENT_MODE" in
  rewrite) printf 'edited by its program' > "$1" ;;
  same-second) t=$(stat -c %Y "$1"); printf 'edited at once' > "$1"; touch -d "@$t" "$1" ;;
  rename) printf 'saved by rename' > "$1.new"; mv "$1.new" "$1" ;;
  none-found) echo "xdg-open: no method available for opening '$1'" >&2; exit 3 ;;
esac
exit 0
)";

// Fixture: each test gets a fresh installation in Spanish with one contact (key 1) and one stored
// document (key 5) whose stored name carries "../../", plus a recording xdg-open script put first
// on PATH.
class Documents : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        // The script is written into `bin`, a temporary folder that lives as long as the fixture,
        // so the script and its log go away with the test.
        const QString handler = bin.filePath("xdg-open");
        QFile file(handler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kHandler);
        file.close();
        // Owner-only read, write and execute: without the execute bit the shell could not run the
        // script when it is found on PATH.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        previousPath = qgetenv("PATH");
        // Putting `bin` in front means a PATH lookup of "xdg-open" finds the recording script
        // before any desktop one. The old value is kept for TearDown.
        qputenv("PATH", (bin.path() + u':').toUtf8() + previousPath);
        // The script appends each argument it gets to this log. Tests read it to learn which path
        // the program handed over.
        qputenv("DOCUMENT_LOG", bin.filePath("log").toUtf8());
        // Start comes after PATH and DOCUMENT_LOG are set, so anything the installation launches
        // sees them.
        Start(QStringLiteral("Español"));
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        // Written through a separate connection on the same SQLite file the installation uses.
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (1, 'Talleres Ruiz')"));
        // Tamano 0 and the fixed 2020 date are the baseline. A store-back must change both, and an
        // untouched file must leave them as they are.
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS_DOCUMENTOS (ID_CONTACTOS_DOCUMENTOS, ID_CONTACTOS, Nombre, Archivo,"
                               " Tamano, Fecha) VALUES (5, 1, '../../informe.txt', X'6F726967696E616C', 0,"
                               " '2020-01-01 10:00:00')"));
    }
    // Only PATH is restored; DOCUMENT_LOG and DOCUMENT_MODE stay set in the process environment.
    void TearDown() override { qputenv("PATH", previousPath); }

    // Opens the contact and runs `step` in its form, which then cancels.
    void InForm(const char* mode, std::function<void(TBrimDBFormClientes&)> step) {
        // Set before the form opens, so every handler run during this opening acts in this mode.
        qputenv("DOCUMENT_MODE", mode);
        // Opens the contact list as a subwindow; the active subwindow is then taken as that list.
        main->Action("ActionListClientes")->trigger();
        auto* list = qobject_cast<TBrimDBFormListClientes*>(main->MdiArea()->activeSubWindow()->widget());
        ASSERT_TRUE(list);
        list->ActionRefrescar->trigger();
        // Row 0 is the only contact seeded in SetUp.
        list->cxGrid1DBTableView1->FocusRow(0);
        // Queued to run on the child form: the edit action below shows the form modally and does
        // not return until it closes, so the step must run from inside that loop. reject() then
        // ends it with cancel. With the form as context object, the call is dropped if the form is
        // destroyed first.
        QTimer::singleShot(0, list->ChildForm, [form = list->ChildForm, step] {
            step(*static_cast<TBrimDBFormClientes*>(form.data()));
            form->reject();
        });
        // Refreshes the actions' enabled state after the row was focused, so the edit action can
        // fire.
        list->ActionList1->UpdateActions();
        list->DataSetEdit1->trigger();
    }
    // The stored document as the sqlite3 CLI reads it: bytes as text|size|date.
    QString Stored() {
        // Reads through the sqlite3 command-line program rather than the app's Connection, so the
        // check sees what a separate process finds on disk.
        QProcess sqlite;
        sqlite.start("sqlite3", {folder.dataFile("DB.mdb"),
                                 "SELECT CAST(Archivo AS TEXT) || '|' || Tamano || '|' || Fecha FROM CONTACTOS_DOCUMENTOS"});
        // -1 waits with no timeout. If sqlite3 cannot start, this expectation fails and the result
        // is empty.
        EXPECT_TRUE(sqlite.waitForFinished(-1));
        return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    }
    // Where the opener writes the document: the stored name cut to its last part, inside the data
    // folder's temp directory.
    QString TempFile() const { return folder.dataFile("temp/informe.txt"); }

    QTemporaryDir bin;
    QByteArray previousPath;
};

// One handler mode and the text that mode leaves in the file.
struct ProgramCase {
    const char* mode;
    const char* text;
};

// Parameterised over ProgramCase, with the Documents fixture's setup.
class ProgramSaves : public Documents, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramSaves, WhatTheProgramWroteIsStoredBackWithItsSizeAndDate) {
    InForm(GetParam().mode, [](TBrimDBFormClientes& form) {
        // A double click on the documents grid opens the focused document: it is written to the
        // temporary file and handed to xdg-open.
        form.cxGrid1DBTableView1CellDblClick();
        // Waits for every launched opener to end, so the handler has finished writing before the
        // form is cancelled.
        ASSERT_TRUE(FakeOpener::WaitForAll());
    });
    const QStringList stored = Stored().split(u'|');
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0], GetParam().text);
    // Size is stored in KB rounded up; each handler's text is far below 1024 bytes, so 1.
    EXPECT_EQ(stored[1], "1");   // a few bytes are 1 KB, not 0
    // The check is only that the date moved away from the seeded one, not what it became.
    EXPECT_NE(stored[2], "2020-01-01 10:00:00");
}

// Three ways a program saves: rewriting in place, rewriting with the old modification second
// restored, and writing a new file then renaming it over the old one. The name generator turns
// "same-second" into "SameSecond" because gtest names may not contain a hyphen.
INSTANTIATE_TEST_SUITE_P(Handlers, ProgramSaves,
                         ::testing::Values(ProgramCase{"rewrite", "edited by its program"},
                                           // the file keeps its time: only the bytes tell
                                           ProgramCase{"same-second", "edited at once"},
                                           ProgramCase{"rename", "saved by rename"}),
                         [](const auto& info) { return std::string(info.param.mode == std::string("same-second") ? "SameSecond" : info.param.mode); });

// Mode "none" matches no branch of the script's case, so the handler only logs its argument and
// exits 0.
TEST_F(Documents, AnUntouchedFileStoresNothingAndTheNameStaysInTheTemporaryFolder) {
    InForm("none", [](TBrimDBFormClientes& form) {
        form.cxGrid1DBTableView1CellDblClick();
        ASSERT_TRUE(FakeOpener::WaitForAll());
    });
    // The row is still as SetUp wrote it: the file was not changed, so nothing was stored back.
    EXPECT_EQ(Stored(), "original|0|2020-01-01 10:00:00");
    // The log holds one line: the path passed to the handler.
    QFile log(bin.filePath("log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // "../../informe.txt" is written as informe.txt inside the temporary folder.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).trimmed(), TempFile());
}

// The temporary folder holds a document only while the program runs: the file goes when the
// program ends, and what a killed program left goes at the next start, unless an outside
// program changed it after it was last brought back (that change was never stored).
TEST_F(Documents, AWrittenOutDocumentGoesWhenTheProgramEndsOrAtTheStartAfterAKill) {
    // After this opening, the document's copy sits in the temp folder while the program runs.
    InForm("none", [](TBrimDBFormClientes& form) {
        form.cxGrid1DBTableView1CellDblClick();
        ASSERT_TRUE(FakeOpener::WaitForAll());
    });
    const QDir temp(folder.dataFile("temp"));
    EXPECT_EQ(temp.entryList(QDir::Files), QStringList{"informe.txt"});
    // Resetting main and dataModule ends the program as far as the test is concerned. After that,
    // the folder is expected to be empty, hidden files included.
    main.reset();   // the program ends
    dataModule.reset();
    EXPECT_EQ(temp.entryList(QDir::Files | QDir::Hidden), QStringList());

    // The child process stands for a program killed mid-run. It writes two copies and notes them
    // as written-out documents, then dies by SIGKILL, so no shutdown cleanup runs.
    const pid_t killed = ::fork();
    if (killed == 0) {
        for (const char* name : {"oferta.txt", "plano.txt"}) {
            QFile file(temp.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write("escrito");
            file.close();
            // Records the file together with the bytes it was written with; the next start
            // compares the file against this note.
            NoteTemporaryDocument(file.fileName(), "escrito");
        }
        // After this write, plano.txt no longer matches its note.
        QFile changed(temp.filePath("plano.txt"));   // saved by its program, never brought back
        changed.open(QIODevice::WriteOnly);
        changed.write("cambiado");
        changed.close();
        ::raise(SIGKILL);
    }
    // waitpid returning the child's pid confirms the child ended before the folder is read.
    ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
    ASSERT_EQ(temp.entryList(QDir::Files), (QStringList{"oferta.txt", "plano.txt"}));
    // The new start removes oferta.txt, which still matches its note, and keeps plano.txt, whose
    // content differs.
    Start(QStringLiteral("Español"));
    EXPECT_EQ(temp.entryList(QDir::Files | QDir::Hidden), QStringList{"plano.txt"});
}

// A document no program of the desktop opens is said when the opener ends, with the file's
// place, and the opener's words behind its details; the stored document is as it was.
TEST_F(Documents, ADocumentNoProgramOpensIsSaid) {
    // Clears the messages recorded so far, so the count below holds only what this opening said.
    folder.messages.clear();
    InForm("none-found", [](TBrimDBFormClientes& form) {
        form.cxGrid1DBTableView1CellDblClick();
        ASSERT_TRUE(FakeOpener::WaitForAll());
    });
    // Exactly one message, from the handler's exit code 3 and its stderr line.
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages()[0], "No se puede abrir el documento: ningún programa del escritorio lo ha abierto. "
                             "El archivo es:\n\n" + TempFile());
    // The handler's stderr text travels in the message's details, not in its main text.
    EXPECT_TRUE(folder.messages[0].details.contains("no method available")) << "the opener's own words, as details";
    // A failed opening stores nothing back.
    EXPECT_EQ(Stored(), "original|0|2020-01-01 10:00:00");
}

TEST_F(Documents, AChangeMadeAfterTheHandlerReturnedIsStoredWhileTheFormIsOpen) {
    // Mode "none" leaves the file as written. The write below stands for a program that saves
    // after xdg-open has already returned.
    InForm("none", [this](TBrimDBFormClientes& form) {
        form.cxGrid1DBTableView1CellDblClick();
        ASSERT_TRUE(FakeOpener::WaitForAll());
        QFile file(TempFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 3000 bytes are 2.93 KB, which rounds up to the 3 checked below.
        file.write(QByteArray(3000, 'x'));   // a program already running saves later
        file.close();
        // Polls for up to 20 seconds. The store-back must happen while the form is still open,
        // before any closing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Stored().startsWith("xxx"); }, 20000));
        EXPECT_EQ(Stored().section(u'|', 1, 1), "3");   // 3000 bytes, rounded up
    });
}

TEST_F(Documents, ClosingTheFormComparesTheFileOnceMore) {
    InForm("none", [this](TBrimDBFormClientes& form) {
        form.cxGrid1DBTableView1CellDblClick();
        ASSERT_TRUE(FakeOpener::WaitForAll());
        QFile file(TempFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written inside the step, before reject() closes the form. This text reaching the row
        // shows that closing compares the file again.
        file.write("saved just before closing");
        file.close();
    });
    EXPECT_TRUE(Stored().startsWith("saved just before closing|"));
}

// An edit its program saves after the contact's form closed reaches the document's row, one
// read with the contact or one attached in the form alike; the next opening finds the copy as
// the row holds it and asks nothing.
TEST_F(Documents, AnEditSavedAfterTheFormClosedIsStoredAndTheNextOpeningAsksNothing) {
    // The same opening is used for both passes.
    const auto open = [](TBrimDBFormClientes& form) {
        form.cxGrid1DBTableView1CellDblClick();
        ASSERT_TRUE(FakeOpener::WaitForAll());
    };
    // A file outside the data folder with the same name, informe.txt, so its copy lands at
    // TempFile().
    QTemporaryDir elsewhere;
    QFile attached(elsewhere.filePath("informe.txt"));
    ASSERT_TRUE(attached.open(QIODevice::WriteOnly));
    attached.write("adjuntado");
    attached.close();
    // Two passes: a document read in with the contact, and one attached in the form after the
    // document rows were deleted.
    const std::pair<const char*, bool> openings[] = {{"read", false}, {"attached in the form", true}};
    for (const auto& [how, attach] : openings) {
        SCOPED_TRACE(how);
        if (attach) {   // the contact has no document until one is attached in its form
            Connection db;
            ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
            // Deletes every document row, so the only row after the attach is the one the form
            // adds.
            ASSERT_TRUE(db.execute("DELETE FROM CONTACTOS_DOCUMENTOS"));
        }
        // `attach` is copied in by name, since it is a structured binding.
        InForm("none", [&, attach = attach](TBrimDBFormClientes& form) {
            if (attach) {
                ASSERT_TRUE(form.AttachDocument(attached.fileName()));
            }
            open(form);
        });
        // Written after InForm returned, that is, after the form was cancelled and closed.
        QFile file(TempFile());   // its program saves now
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("saved after closing, ") + how);
        file.close();
        // The text is short, so its size is 1. The row holding this text shows the change reached
        // it with no form open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Stored().startsWith(QStringLiteral("saved after closing, ") + how + "|1|"); }, 20000))
            << Stored().toStdString();
        folder.messages.clear();
        // A second opening of the same document. The copy on disk already equals the row, so no
        // question is expected.
        InForm("none", open);
        EXPECT_EQ(Messages(), QStringList()) << "nothing asked";
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file still holds the saved text: the second opening did not write an older copy over
        // it.
        EXPECT_EQ(file.readAll(), QByteArray("saved after closing, ") + how);
        file.close();
    }
}

// A copy whose change no row holds (its document was deleted meanwhile) is replaced only when
// the user says so, and is named when the program ends and at the next start, where it stays.
TEST_F(Documents, AChangedCopyNoRowHoldsIsAskedAboutAndNamedAtTheEndAndTheNextStart) {
    InForm("none", [](TBrimDBFormClientes& form) {
        form.cxGrid1DBTableView1CellDblClick();
        ASSERT_TRUE(FakeOpener::WaitForAll());
    });
    {
        // A second connection stands for another user. It deletes the opened document's row and
        // adds a different one (key 6) under the same name.
        Connection db;   // another user's
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute("DELETE FROM CONTACTOS_DOCUMENTOS"));
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS_DOCUMENTOS (ID_CONTACTOS_DOCUMENTOS, ID_CONTACTOS, Nombre, Archivo,"
                               " Tamano, Fecha) VALUES (6, 1, 'informe.txt', X'6F74726F', 0, '2020-01-01 10:00:00')"));
    }
    // Reads the temp copy; a file that cannot be opened gives empty bytes.
    const auto copyHolds = [&] {
        QFile file(TempFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The copy is changed after its row was removed, so no row holds this change.
    QFile file(TempFile());   // its program saves now
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("cambiado");
    file.close();
    // The replace question, which includes the copy's full path.
    const QString question = QString::fromUtf8("El archivo %1 de la carpeta temporal tiene cambios que no están guardados en la "
                                               "base de datos. ¿Desea reemplazarlo por el documento guardado?").arg(TempFile());
    // The notice that names the kept copies.
    const QString named = QString::fromUtf8("Estos documentos abiertos se cambiaron y sus cambios no están guardados en la base "
                                            "de datos; se conservan en la carpeta temporal:\n\n") + TempFile();
    const auto openOther = [](TBrimDBFormClientes& form) {
        form.cxGrid1DBTableView1CellDblClick();
        ASSERT_TRUE(FakeOpener::WaitForAll());
    };
    folder.messages.clear();
    InForm("none", openOther);   // answered Cancel
    EXPECT_EQ(Messages(), QStringList{question});
    EXPECT_EQ(copyHolds(), "cambiado");
    // Ending the program names the kept copy, after the earlier question.
    main.reset();   // the program ends
    dataModule.reset();
    EXPECT_EQ(Messages(), (QStringList{question, named}));
    EXPECT_EQ(copyHolds(), "cambiado");
    folder.messages.clear();
    // The next start names the copy again and leaves it in place.
    Start(QStringLiteral("Español"));
    EXPECT_EQ(Messages(), QStringList{named}) << "said again at the next start";
    EXPECT_EQ(copyHolds(), "cambiado");
    // Answered Yes, the copy becomes the stored document.
    folder.messages.clear();
    // Swaps in a responder that records each request and answers Yes. The previous responder is
    // kept so it can be put back.
    const MessageDlgResponder recording = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        folder.messages.push_back(request);
        return int(mrYes);
    });
    InForm("none", openOther);
    // The previous responder is back right after this opening, so later dialogs are not answered
    // Yes.
    SetMessageDlgResponder(recording);
    EXPECT_EQ(Messages(), QStringList{question});
    // Answered Yes, the copy now holds row 6's bytes instead of the edited text.
    EXPECT_EQ(copyHolds(), "otro");
}

// The documents' columns are headed in the user's language, the file's column too.
TEST_F(Documents, TheDocumentsColumnsAreHeadedInTheUsersLanguage) {
    // The fixture started in Spanish. The installation is ended and started again in Chinese
    // before the form opens.
    main.reset();
    dataModule.reset();
    Start(QStringLiteral("Chinese"));
    QStringList headings;
    InForm("none", [&](TBrimDBFormClientes& form) {
        GridView* grid = form.findChild<GridView*>("cxGrid2");
        ASSERT_NE(grid, nullptr);
        // Walks the header by visual position, so headings come in the order the user sees them;
        // hidden columns are skipped.
        for (int visual = 0; visual < grid->horizontalHeader()->count(); ++visual) {
            const int column = grid->horizontalHeader()->logicalIndex(visual);
            if (!grid->isColumnHidden(column)) headings << grid->model()->headerData(column, Qt::Horizontal).toString();
        }
    });
    // The file column first, then name and date.
    EXPECT_EQ(headings, (QStringList{"文件", "名称", "日期"}));
}

TEST_F(Documents, TheDocumentsTabExportsTheRowsItShows) {
    // The dialog responder picks the third filter (index 2) of the ";;"-separated list and returns
    // a path with no extension.
    const FileDialogResponder previousFiles = SetFileDialogResponder([this](const FileDialogRequest& request) {
        if (request.chosenFilter) *request.chosenFilter = request.filter.split(";;").value(2);   // text
        return bin.filePath("documentos");
    });
    InForm("none", [](TBrimDBFormClientes& form) {
        QAction* exportGrid = form.findChild<QAction*>(QStringLiteral("dxBarButton18"));
        ASSERT_TRUE(exportGrid && exportGrid->isEnabled());
        exportGrid->trigger();
    });
    SetFileDialogResponder(previousFiles);
    QFile file(bin.filePath("documentos.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file read is "documentos.txt": the export adds the extension to the name the dialog
    // returned.
    EXPECT_TRUE(file.readAll().contains("informe.txt"));
}

TEST_F(Documents, APictureDocumentShowsAsAPictureAndItsRowGrows) {
    // A 40×48 red PNG is built in memory and inserted as a second document (key 6) of contact 1.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage picture(40, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
    ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS_DOCUMENTOS (ID_CONTACTOS_DOCUMENTOS, ID_CONTACTOS, Nombre, Archivo, Tamano,"
                           " Fecha) VALUES (6, 1, 'plano.png', X'" + QString::fromLatin1(png.toHex()) +
                           "', 0, '2020-01-01 10:00:00')"));
    // Closed before the form opens.
    db.close();
    InForm("none", [](TBrimDBFormClientes& form) {
        GridView* grid = form.cxGridDocumentos;
        const int file = grid->ColumnOfField("Archivo");
        ASSERT_GE(file, 0);
        EXPECT_FALSE(grid->isColumnHidden(file));
        // The file column is shown first, whatever its logical index.
        EXPECT_EQ(grid->horizontalHeader()->visualIndex(file), 0);   // the file first
        const int name = grid->ColumnOfField("Nombre");
        // Two rows: informe.txt from SetUp and plano.png.
        ASSERT_EQ(grid->model()->rowCount(), 2);
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const bool isPicture = grid->model()->index(row, name).data(Qt::EditRole).toString() == "plano.png";
            // The call goes through QAbstractItemView, where sizeHintForRow is public;
            // QTableView's override of it is protected.
            const int height = static_cast<const QAbstractItemView*>(grid)->sizeHintForRow(row);
            // The picture row is at least as tall as the image's 48 pixels, and the text row stays
            // below that.
            if (isPicture) EXPECT_GE(height, 48);
            else EXPECT_LT(height, 48);
        }
    });
}

TEST(PictureDocument, TheNameDecidesAnywhereInIt) {
    const std::pair<const char*, bool> cases[] = {
        {"foto.jpg", true}, {"FOTO.JPEG", true}, {"logo.Png", true}, {"icono.ico", true}, {"mapa.bmp", true},
        {"anim.gif", true}, {"copia.jpg.bak", true}, {"informe.pdf", false}, {"jpg", false}, {"", false}};
    // Case does not matter, and a picture extension counts anywhere in the name, as with
    // "copia.jpg.bak". A bare "jpg" with no dot and the empty name are not pictures.
    for (const auto& [name, picture] : cases) EXPECT_EQ(IsPictureDocument(name), picture) << name;
}

TEST(DocumentFileName, OnlyTheLastPartOfTheStoredName) {
    const std::pair<const char*, const char*> cases[] = {
        {"informe.pdf", "informe.pdf"}, {"../../etc/passwd", "passwd"}, {"C:\\docs\\carta.doc", "carta.doc"},
        {"..", ""}, {".", ""}, {"", ""}, {"dir/", ""}};
    // Slash and backslash both separate parts, and only the last part is kept, as
    // "../../etc/passwd" → "passwd" shows. "..", "." and a trailing separator give an empty name.
    for (const auto& [stored, name] : cases) EXPECT_EQ(DocumentFileName(stored), name) << stored;
}

}  // namespace
