// The main window and the user's running notes in "brimnotas.rtf": the notepad command,
// the reminder when the program closes and at start-up, and open notepads asked first.
#include "app/shell/BuiltInstallation.h"
#include "shell/MessageDlg.h"
#include "notes/RichTextCommands.h"
#include "notes/UnitBrimNotesMain.h"
#include "peers/RunProgram.h"
#include "shell/FileDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace {

class NotesReminder : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        Start("Español");
        previous_ = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            asked.push_back(request.text);
            if (answers.empty()) return int(mrCancel);
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    void TearDown() override { SetMessageDlgResponder(previous_); }

    QString NotesFile() const { return QDir(main->DataPath).filePath("brimnotas.rtf"); }
    void WriteNotes(const QByteArray& rtf) {
        QFile file(NotesFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(rtf);
    }
    // The modal notepad the main window shows next: what it holds, then closed. Watched for
    // until it shows, as the program may run its event loop before it does.
    void CloseNextModalNotepad(QString* text) {
        watch_ = std::make_unique<QTimer>();
        QObject::connect(watch_.get(), &QTimer::timeout, watch_.get(), [this, text] {
            auto* notepad = qobject_cast<TFormBrimNotesMain*>(QApplication::activeModalWidget());
            if (!notepad) return;
            watch_->stop();
            *text = notepad->GetRichEdit()->toPlainText() + "|" + notepad->Commands().DocumentPath;
            notepad->close();
        });
        watch_->start(10);
    }

    std::vector<QString> asked;
    std::vector<int> answers;

private:
    MessageDlgResponder previous_;
    std::unique_ptr<QTimer> watch_;
};

// The question names this program, in Spanish and in the other languages alike.
const char kQuestion[] = "Tiene anotaciones en el bloc de notas de Plandora. ¿Desea revisar las anotaciones?.";

// One notepad over the notes file, owned by the main window so it stays above it; the
// command brings it forward again instead of opening a second that would save over it.
TEST_F(NotesReminder, TheNotesCommandKeepsOneNotepadOverTheNotesFileAboveTheMainWindow) {
    WriteNotes("{\\rtf1 call Ana}");
    ClickCommand("ActionNotas");
    const auto notepads = main->findChildren<TFormBrimNotesMain*>();
    ASSERT_EQ(notepads.size(), 1);
    TFormBrimNotesMain* notepad = notepads.front();
    EXPECT_FALSE(notepad->isModal());
    EXPECT_EQ(notepad->GetRichEdit()->toPlainText(), "call Ana");
    EXPECT_EQ(notepad->Commands().DocumentPath, NotesFile());
    EXPECT_FALSE(notepad->GetRichEdit()->document()->isModified());
    // The window manager keeps a dialog with a transient parent above that parent.
    EXPECT_EQ(notepad->windowType(), Qt::Dialog);
    ASSERT_TRUE(notepad->windowHandle());
    EXPECT_EQ(notepad->windowHandle()->transientParent(), main->windowHandle());

    QApplication::setActiveWindow(main.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    ClickCommand("ActionNotas");
    EXPECT_EQ(main->findChildren<TFormBrimNotesMain*>(), notepads);
    EXPECT_TRUE(QTest::qWaitForWindowActive(notepad));
    notepad->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ClickCommand("ActionNotas");   // once closed, the command opens it afresh
    ASSERT_EQ(main->findChildren<TFormBrimNotesMain*>().size(), 1);
    EXPECT_TRUE(main->findChild<TFormBrimNotesMain*>()->isVisible());
    main->findChild<TFormBrimNotesMain*>()->close();
}

TEST_F(NotesReminder, ClosingWithNotesAsksAndYesShowsThemAndKeepsTheProgramOpen) {
    WriteNotes("{\\rtf1 call Ana}");
    answers = {mrYes};
    QString shown;
    CloseNextModalNotepad(&shown);
    EXPECT_FALSE(main->close());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QString::fromUtf8(kQuestion));
    EXPECT_EQ(shown, "call Ana|" + NotesFile());
    Start("English");
    answers = {mrNo};
    EXPECT_TRUE(main->close());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], "You have notes in the Plandora notepad. Do you want to review them?");
    for (int answer : {mrNo, mrCancel}) {
        Start("Español");
        answers = {answer};
        EXPECT_TRUE(main->close()) << answer;
    }
}

// The question comes before the open windows close: a user who stays keeps his tabs.
TEST_F(NotesReminder, StayingToReviewTheNotesKeepsTheOpenTabs) {
    WriteNotes("{\\rtf1 call Ana}");
    main->Action("ActionListClientes")->trigger();
    main->Action("ActionListCalendario")->trigger();
    ASSERT_EQ(main->MdiArea()->subWindowList().size(), 2);
    answers = {mrYes, mrNo};
    QString shown;
    CloseNextModalNotepad(&shown);
    EXPECT_FALSE(main->close());
    EXPECT_EQ(shown, "call Ana|" + NotesFile());
    EXPECT_EQ(main->MdiArea()->subWindowList().size(), 2);
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(main->MdiArea()->subWindowList().isEmpty());
}

TEST_F(NotesReminder, EmptyOrMissingNotesCloseWithoutAQuestion) {
    EXPECT_TRUE(main->close());
    Start("Español");
    WriteNotes("{\\rtf1 }");
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(main->ReviewNotes());
}

// An open notepad with unsaved text asks its own question first; Cancel keeps everything open.
TEST_F(NotesReminder, AnOpenNotepadWithUnsavedTextAsksFirst) {
    main->Action("ActionNotas")->trigger();
    auto* notepad = main->findChild<TFormBrimNotesMain*>();
    ASSERT_NE(notepad, nullptr);
    QTest::keyClicks(notepad->GetRichEdit(), "draft");
    answers = {mrCancel};
    EXPECT_FALSE(main->close());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "¿Desea guardar los cambios en el achivo?");   // an untitled notepad has no name to give
    EXPECT_TRUE(notepad->isVisible());
    answers = {mrNo};
    EXPECT_TRUE(main->close());
}

TEST_F(NotesReminder, StartUpReviewShowsNotesModally) {
    WriteNotes("{\\rtf1 remember}");
    QString shown;
    CloseNextModalNotepad(&shown);
    EXPECT_TRUE(main->ReviewNotes());
    EXPECT_EQ(shown, "remember|" + NotesFile());
    EXPECT_TRUE(main->findChildren<TFormBrimNotesMain*>().isEmpty());
}

}  // namespace

namespace {

// An untitled notepad's first Save starts in the program's own folder, where its notes
// live, and a name typed without an extension becomes an RTF file that pandoc reads.
TEST_F(NotesReminder, AnUntitledNotepadSavesFirstInTheDataFolderAsRtf) {
    ASSERT_FALSE(QFile::exists(NotesFile()));
    ClickCommand("ActionNotas");
    auto* notepad = main->findChild<TFormBrimNotesMain*>();
    ASSERT_NE(notepad, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(notepad));
    QTest::keyClicks(notepad->GetRichEdit(), "llamar a Ana");
    std::vector<FileDialogRequest> requests;
    const FileDialogResponder previous = SetFileDialogResponder([&](const FileDialogRequest& request) {
        requests.push_back(request);
        return QDir(main->DataPath).filePath("ideas");
    });
    QTest::keyClick(notepad->GetRichEdit(), Qt::Key_S, Qt::ControlModifier);
    SetFileDialogResponder(previous);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(QDir(requests[0].proposed).canonicalPath(), QDir(main->DataPath).canonicalPath());
    const QString saved = QDir(main->DataPath).filePath("ideas.rtf");
    EXPECT_EQ(notepad->Commands().DocumentPath, saved);
    const ProgramResult pandoc = runProgram("/usr/bin/pandoc", {"-f", "rtf", "-t", "plain", saved});
    EXPECT_EQ(pandoc.out.trimmed(), "llamar a Ana");
    notepad->close();
}

}  // namespace
