// The configuration window as the main window's command shows it: the user's typing and
// clicks, judged by what the database file holds afterwards (the sqlite3 tool) and by
// what the program does with it at the next start.
#include "app/config/ConfigurationCommand.h"
#include "shell/AccessPassword.h"
#include "shell/FileDialogs.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/StartUp.h"
#include "shell/UnitFormCalendario.h"
#include "notes/RichTextCommands.h"
#include "notes/UnitBrimNotesMain.h"
#include "agenda/UnitBrimScheduler.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "masterdata/UnitBrimDBFormListPaises.h"
#include "platform/grid/GridFilter.h"
#include "platform/scheduler/SchedulerGridConnection.h"
#include "platform/shell/ActionList.h"
#include "platform/shell/Ribbon.h"
#include "shell/UnitFormAcceso.h"
#include "config/UnitFormEmpresas.h"
#include "peers/RunProgram.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"
#include "platform/grid/GridView.h"
#include "records/UnitFrameCampos.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include "app/QtPrinters.h"
#include "app/platform/data/SqliteFullDisk.h"

#include <QSqlQuery>

#include <functional>

namespace {

class ConfigurationWindow : public ::testing::Test, protected BuiltInstallation {
protected:
    ConfigurationWindow() {
        for (const char* skin : {"Claro", "Oscuro", "Azul"})
            QFile::copy(QStringLiteral(PLANDORA_SOURCE_DIR "/app/skins/%1.qss").arg(skin),
                        folder.dataFile(QString::fromLatin1(skin) + ".qss"));
        // The question before a change is dropped is answered apart, No unless a test says
        // otherwise, so that a test's Cancel drops what it changed.
        previous_ = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            // In the window's language, which a test may switch while the window is open.
            if (request.text != translate(QString::fromUtf8("¿Desea guardar los cambios?"))) return previous_(request);
            ++saveQuestions;
            return saveAnswer;
        });
    }
    ~ConfigurationWindow() override { SetMessageDlgResponder(previous_); }

    int saveQuestions = 0;
    int saveAnswer = mrNo;

    void Configure(const std::function<void(TFormConfiguracion&)>& steps) { RunConfiguration(*main, steps); }
    QString Stored(const QString& column) { return StoredConfiguration(*this, column); }
    // The database holds `password` hashed, never as typed.
    void ExpectStoredPassword(const QString& password, const std::string& name = {}) {
        const QString stored = Stored("Clave");
        EXPECT_TRUE(IsHashedAccessPassword(stored)) << name << " " << stored.toStdString();
        EXPECT_FALSE(stored.contains(password)) << name;
        EXPECT_TRUE(AccessPasswordMatches(stored, password)) << name;
    }

    // A text field `field` of `table`, labelled by its name, stored from "Campos adicionales".
    static void AddTextField(TFormConfiguracion& w, const char* table, const char* field) {
        w.PageControl->setCurrentIndex(5);
        ASSERT_TRUE(w.FrameCampos->isVisible());
        w.FrameCampos->dxBarDBNavInsert1->trigger();
        for (const auto& [column, value] : {std::pair{"Tabla", table}, std::pair{"Campo", field},
                                            std::pair{"Tipo", "Texto"}, std::pair{"Etiqueta", field}})
            w.FrameCampos->QueryCampos->setValue(column, value);
        w.FrameCampos->dxBarDBNavPost1->trigger();
    }
    static void Type(QLineEdit* box, const QString& text) {
        box->clear();
        QTest::keyClicks(box, text);
    }
    static void TypeIn(DataEditor* editor, const QString& text) { Type(static_cast<DbTextEdit*>(editor)->Line(), text); }
    static void Choose(QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Whether the access window at the next start lets `password` in.
    bool AccessAccepts(const QString& password) {
        Start("Español");
        TFormAcceso acceso(main.get());
        acceso.show();
        acceso.EditPassword->setText(password);
        QTest::mouseClick(acceso.ButtonAceptar, Qt::LeftButton);
        return !acceso.isVisible();
    }

private:
    MessageDlgResponder previous_;
};

struct PasswordCase {
    const char* name;
    const char* stored;
    const char* current;
    const char* fresh;
    const char* repeated;
    bool removeFirst;          // "Eliminar contraseña" before closing
    bool accept;               // closes with OK (else Cancel)
    const char* message;       // shown at OK, the window staying open with the entries; null: none
    const char* expected;      // the password CONFIGURACION.Clave holds afterwards, hashed once saved
};
const PasswordCase kPasswords[] = {
    {"first password", "", "", "Llave-1", "Llave-1", false, true, nullptr, "Llave-1"},
    {"changed", "antigua", "antigua", "nueva", "nueva", false, true, nullptr, "nueva"},
    {"wrong current", "antigua", "Antigua", "nueva", "nueva", false, true,
     "Error: La contraseña actual es incorrecta.", "antigua"},
    {"mismatch", "antigua", "antigua", "nueva", "nuevo", false, true, "Error: Las contraseñas no coinciden.",
     "antigua"},
    {"new left empty", "antigua", "", "", "", false, true, nullptr, "antigua"},   // kept as typed before: hashed now
    {"removed then cancelled", "antigua", "antigua", "", "", true, false, nullptr, "antigua"},
    {"removed", "antigua", "antigua", "", "", true, true, nullptr, ""},
};

TEST_F(ConfigurationWindow, PasswordRulesHoldExactly) {
    for (const PasswordCase& c : kPasswords) {
        folder.setConfiguration("Clave", QString::fromUtf8(c.stored));
        folder.setConfiguration("SMTPNativo", 1);   // the mail check is another test's
        Start("Español");
        folder.messages.clear();
        Configure([&](TFormConfiguracion& w) {
            for (QLineEdit* box : {w.EditClaveActual, w.EditClaveNueva, w.EditClaveNueva2}) {
                EXPECT_TRUE(box->text().isEmpty()) << c.name;
                EXPECT_EQ(box->echoMode(), QLineEdit::Password) << c.name;
            }
            EXPECT_EQ(static_cast<DbTextEdit*>(w.Editor("SMTPPassword"))->Line()->echoMode(), QLineEdit::Password);
            w.PageControl->setCurrentIndex(3);
            Type(w.EditClaveActual, QString::fromUtf8(c.current));
            if (c.removeFirst) QTest::mouseClick(w.cxButton1, Qt::LeftButton);
            Type(w.EditClaveNueva, QString::fromUtf8(c.fresh));
            Type(w.EditClaveNueva2, QString::fromUtf8(c.repeated));
            QTest::mouseClick(c.accept ? w.ButtonAceptar : w.ButtonCancelar, Qt::LeftButton);
            if (c.message) {
                EXPECT_TRUE(w.isVisible()) << c.name;
                EXPECT_EQ(w.EditClaveNueva->text(), QString::fromUtf8(c.fresh)) << c.name;
                ASSERT_FALSE(folder.messages.empty()) << c.name;
                EXPECT_EQ(folder.messages.back().text, QString::fromUtf8(c.message)) << c.name;
                EXPECT_EQ(folder.messages.back().kind, MsgKind::Error) << c.name;
            } else {
                EXPECT_FALSE(w.isVisible()) << c.name;
                EXPECT_TRUE(folder.messages.empty()) << c.name;
            }
        });
        const bool saved = c.accept && !c.message;
        if (!*c.expected) EXPECT_EQ(Stored("Clave"), "") << c.name;
        else if (saved) ExpectStoredPassword(QString::fromUtf8(c.expected), c.name);
        else EXPECT_EQ(Stored("Clave"), QString::fromUtf8(c.stored)) << c.name;
        if (*c.expected) {
            EXPECT_TRUE(AccessAccepts(QString::fromUtf8(c.expected))) << c.name;
            EXPECT_FALSE(AccessAccepts(QString::fromUtf8(c.expected) + "x")) << c.name;
        }
    }
    // No file of the installation, the database and its copies included, repeats a password typed here.
    for (const QString& dir : {folder.start(), folder.data()})
        for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files)) {
            QFile in(file.filePath());
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            const QByteArray bytes = in.readAll();
            for (const char* typed : {"Llave-1", "nueva"})
                EXPECT_FALSE(bytes.contains(typed)) << file.fileName().toStdString() << " holds " << typed;
        }
}

// A store the database refuses (a full disk, a database that takes no changes) is said over
// the window, in the program's words, naming what to check; the window stays with what was
// typed and the look chosen, nothing is stored, and once the cause is gone the same OK
// stores it all, the new password included.
TEST_F(ConfigurationWindow, ARefusedStoreKeepsTheWindowWithWhatWasTyped) {
    SqliteFullDisk::install();   // under the program's connection from its start on
    struct Refusal {
        const char* language;
        const char* check;   // what the message tells the user to look at
        std::function<std::function<void()>(TFormMain&)> set;   // sets the cause, returns its removal
    };
    const Refusal refusals[] = {
        {"Español",
         "El disco está lleno. Libere espacio en él (o elija otra carpeta) y vuelva a intentarlo.",
         [](TFormMain&) -> std::function<void()> {
             auto disk = std::make_shared<SqliteFullDisk>();
             return [disk]() mutable { disk.reset(); };
         }},
        {"English",
         "La base de datos no admite cambios. Compruebe que puede escribir en el archivo de la base de datos y en su "
         "carpeta, o que el servidor de base de datos acepta cambios.",
         [](TFormMain& main) -> std::function<void()> {
             QSqlQuery(main.Connection().database()).exec("PRAGMA query_only = 1");
             return [&main] { QSqlQuery(main.Connection().database()).exec("PRAGMA query_only = 0"); };
         }},
    };
    for (const Refusal& r : refusals) {
        folder.setConfiguration("Nombre", QStringLiteral("Empresa"));
        folder.setConfiguration("Clave", QString());
        folder.setConfiguration("SMTPNativo", 1);
        Start(QString::fromUtf8(r.language));
        folder.messages.clear();
        Configure([&](TFormConfiguracion& w) {
            TypeIn(w.Editor("Nombre"), "Empresa Llena");
            w.PageControl->setCurrentIndex(3);
            Type(w.EditClaveNueva, "Llave-2");
            Type(w.EditClaveNueva2, "Llave-2");
            w.PageControl->setCurrentIndex(4);
            Choose(w.cxDBComboBoxEstilo->ComboBox(), translate("Oscuro"));
            const std::function<void()> mend = r.set(*main);
            QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
            mend();
            ASSERT_TRUE(w.isVisible()) << r.language;
            ASSERT_EQ(folder.messages.size(), 1u) << r.language;
            const QString said = folder.messages[0].text;
            EXPECT_TRUE(said.startsWith(translate(QString::fromUtf8("No se pudo guardar la configuración.")))) << said.toStdString();
            EXPECT_TRUE(said.contains(translate(QString::fromUtf8(r.check)))) << said.toStdString();
            EXPECT_EQ(folder.messages[0].kind, MsgKind::Error);
            EXPECT_EQ(Stored("Nombre"), "Empresa") << r.language;
            EXPECT_EQ(Stored("Clave"), "") << r.language;
            EXPECT_EQ(static_cast<DbTextEdit*>(w.Editor("Nombre"))->Line()->text(), "Empresa Llena");
            EXPECT_EQ(w.EditClaveNueva->text(), "Llave-2");
            EXPECT_EQ(main->SkinName, "Oscuro") << r.language;
            QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
            EXPECT_FALSE(w.isVisible()) << r.language;
        });
        EXPECT_EQ(folder.messages.size(), 1u) << r.language;
        EXPECT_EQ(Stored("Nombre"), "Empresa Llena") << r.language;
        EXPECT_EQ(Stored("Apariencia"), "Oscuro") << r.language;
        EXPECT_EQ(main->SkinName, "Oscuro") << r.language;
        ExpectStoredPassword("Llave-2", r.language);
    }
}

// A new password waits for the window to close: kept open by the mail check, the window
// still takes the current password the user typed at the next OK.
TEST_F(ConfigurationWindow, ANewPasswordHeldBackByTheMailCheckIsTakenAtTheNextOk) {
    folder.setConfiguration("Clave", QStringLiteral("antigua"));
    folder.setConfiguration("SMTPNativo", 0);
    Start("Español");
    folder.messages.clear();
    Configure([&](TFormConfiguracion& w) {
        w.PageControl->setCurrentIndex(3);
        Type(w.EditClaveActual, "antigua");
        Type(w.EditClaveNueva, "nueva");
        Type(w.EditClaveNueva2, "nueva");
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
        ASSERT_TRUE(w.isVisible());
        EXPECT_EQ(Messages(), QStringList{"Debe especificar email, servidor y puerto en la configuración email."});
        w.cxEditSMTPNativo->CheckBox()->click();
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(Messages().size(), 1);
    ExpectStoredPassword("nueva");
}

// A fresh install sends through the system mail client, so the first thing a user sets
// (a password here) is saved without any mail set-up.
TEST_F(ConfigurationWindow, AFreshInstallSavesWithoutMailSetUp) {
    Start("Español");
    folder.messages.clear();
    Configure([&](TFormConfiguracion& w) {
        EXPECT_TRUE(w.cxEditSMTPNativo->CheckBox()->isChecked());
        w.PageControl->setCurrentIndex(3);
        Type(w.EditClaveNueva, "Llave-1");
        Type(w.EditClaveNueva2, "Llave-1");
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_TRUE(folder.messages.empty());
    ExpectStoredPassword("Llave-1");
    EXPECT_EQ(Stored("SMTPNativo"), "1");
}

TEST_F(ConfigurationWindow, OwnSendingNeedsTheServerAndTheMailProgramDoesNot) {
    Start("Español");
    folder.messages.clear();
    Configure([&](TFormConfiguracion& w) {
        // This program has no web engine, so no composer for an HTML body.
        EXPECT_FALSE(w.cxRadioButtonHTML->isEnabled());
        w.PageControl->setCurrentIndex(2);
        w.cxEditSMTPNativo->CheckBox()->click();   // the program's own route
        TypeIn(w.Editor("SMTPEmail"), "yo@example.com");
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
        EXPECT_TRUE(w.isVisible());
        ASSERT_EQ(folder.messages.size(), 1u);
        EXPECT_EQ(folder.messages[0].text, "Debe especificar email, servidor y puerto en la configuración email.");
        for (const char* column : {"SMTPServidor", "SMTPPuerto", "SMTPEmail", "SMTPTLS", "SMTPPassword"})
            EXPECT_TRUE(w.Editor(column)->isEnabled()) << column;
        w.cxEditSMTPNativo->CheckBox()->click();
        for (const char* column : {"SMTPNombre", "SMTPEmail", "SMTPServidor", "SMTPPuerto", "SMTPTLS", "SMTPUsuario",
                                   "SMTPPassword"})
            EXPECT_FALSE(w.Editor(column)->isEnabled()) << column;
        for (const char* column : {"SMTPEmailCC", "SMTPConfirmacion", "SMTPPrioridadAlta"})
            EXPECT_TRUE(w.Editor(column)->isEnabled()) << column;
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(Stored("SMTPNativo"), "1");
    EXPECT_EQ(Stored("SMTPEmail"), "yo@example.com");
}

// "Cancelar", Esc and the close box ask before a change is dropped: Yes stores it as
// "Aceptar" does, No drops it, Cancel keeps the window with what was typed; a window left
// as it was closes without a question.
TEST_F(ConfigurationWindow, ClosingWithAChangeAsksFirst) {
    folder.setConfiguration("SMTPNativo", 1);   // the mail check is another test's
    using Close = std::function<void(TFormConfiguracion&)>;
    const std::pair<const char*, Close> ways[] = {
        {"Cancelar", [](TFormConfiguracion& w) { QTest::mouseClick(w.ButtonCancelar, Qt::LeftButton); }},
        {"Esc", [](TFormConfiguracion& w) {
             QTest::keyClick(static_cast<DbTextEdit*>(w.Editor("Ciudad"))->Line(), Qt::Key_Escape);
         }},
        {"close box", [](TFormConfiguracion& w) { w.close(); }},
    };
    struct Reply { int answer; const char* stored; };
    for (const auto& [way, close] : ways)
        for (const Reply reply : {Reply{0, ""}, Reply{mrYes, "Vitoria"}, Reply{mrNo, ""}, Reply{mrCancel, ""}}) {
            const std::string trace = std::string(way) + " " + std::to_string(reply.answer);
            folder.setConfiguration("Ciudad", QString());
            Start("Español");
            saveQuestions = 0;
            saveAnswer = reply.answer;
            bool open = false;
            QString kept;
            Configure([&, close = close](TFormConfiguracion& w) {
                QApplication::setActiveWindow(&w);
                if (reply.answer) TypeIn(w.Editor("Ciudad"), "Vitoria");
                close(w);
                open = w.isVisible();
                kept = static_cast<DbTextEdit*>(w.Editor("Ciudad"))->Line()->text();
                saveAnswer = mrNo;   // the harness's own Cancel then drops it
            });
            EXPECT_EQ(saveQuestions, reply.answer == mrCancel ? 2 : reply.answer ? 1 : 0) << trace;
            EXPECT_EQ(open, reply.answer == mrCancel) << trace;
            EXPECT_EQ(kept, reply.answer ? "Vitoria" : "") << trace;
            EXPECT_EQ(Stored("Ciudad"), reply.stored) << trace;
        }
}

// A number the field refuses, typed and not taken, is a change too: every way of closing
// asks, and "Sí" keeps the window open on the refused field, as every form's save does.
TEST_F(ConfigurationWindow, ClosingWithARefusedNumberAsksAndKeepsIt) {
    folder.setConfiguration("SMTPNativo", 1);   // the mail check is another test's
    folder.setConfiguration("ImagenFondoHeight", 40);
    using Close = std::function<void(TFormConfiguracion&)>;
    const std::pair<const char*, Close> ways[] = {
        {"Cancelar", [](TFormConfiguracion& w) { QTest::mouseClick(w.ButtonCancelar, Qt::LeftButton); }},
        {"Esc", [](TFormConfiguracion&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"close box", [](TFormConfiguracion& w) { w.close(); }},
    };
    for (const auto& [way, close] : ways)
        for (const int answer : {int(mrYes), int(mrNo)}) {
            const std::string trace = std::string(way) + " " + std::to_string(answer);
            Start("Español");
            saveQuestions = 0;
            saveAnswer = answer;
            QStringList said;
            const MessageDlgResponder asked = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
                said << request.text;
                if (request.text != translate(QString::fromUtf8("¿Desea guardar los cambios?"))) return int(mrOk);
                ++saveQuestions;
                return saveAnswer;
            });
            bool open = false;
            bool focused = false;
            QString kept;
            Configure([&, close = close](TFormConfiguracion& w) {
                QApplication::setActiveWindow(&w);
                QLineEdit* height = static_cast<DbNumberEdit*>(w.Editor("ImagenFondoHeight"))->Line();
                for (QWidget* page = height; page; page = page->parentWidget())
                    if (const int tab = w.PageControl->indexOf(page); tab >= 0)
                        QTest::mouseClick(w.PageControl->tabBar(), Qt::LeftButton, {},
                                          w.PageControl->tabBar()->tabRect(tab).center());
                QTest::mouseClick(height, Qt::LeftButton);
                ASSERT_EQ(QApplication::focusWidget(), height);
                height->selectAll();
                for (const QChar c : QStringLiteral("12,5")) QTest::keyClicks(QApplication::focusWidget(), QString(c));
                close(w);
                open = w.isVisible();
                focused = QApplication::focusWidget() == height;
                kept = height->text();
                saveAnswer = mrNo;   // the harness's own Cancel then drops it
            });
            SetMessageDlgResponder(asked);
            EXPECT_EQ(saveQuestions, answer == mrYes ? 2 : 1) << trace;
            EXPECT_EQ(open, answer == mrYes) << trace;
            if (answer == mrYes) {
                EXPECT_TRUE(focused) << trace;
                EXPECT_EQ(kept, "12,5") << trace;
                EXPECT_TRUE(said.filter("solo guarda números enteros: 12,5").size() >= 1) << trace << " " << said.join(" / ").toStdString();
            }
            EXPECT_EQ(Stored("ImagenFondoHeight"), "40") << trace;
        }
}

// Escape with the "Conexión cifrada" list open closes the list alone: the entries stay
// and the window with them; the next Escape is the window's.
TEST_F(ConfigurationWindow, EscapeInAnOpenListClosesOnlyTheList) {
    Start("Español");
    Configure([&](TFormConfiguracion& w) {
        QApplication::setActiveWindow(&w);
        w.PageControl->setCurrentIndex(2);
        w.cxEditSMTPNativo->CheckBox()->click();
        TypeIn(w.Editor("SMTPEmail"), "yo@example.com");
        QComboBox* tls = static_cast<DbComboBox*>(w.Editor("SMTPTLS"))->ComboBox();
        QTest::mouseClick(tls, Qt::LeftButton);
        QWidget* list = QApplication::activePopupWidget();
        ASSERT_TRUE(list) << "the list opened";
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_FALSE(QApplication::activePopupWidget());
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(static_cast<DbTextEdit*>(w.Editor("SMTPEmail"))->Line()->text(), "yo@example.com");
        QTest::keyClick(tls, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    });
}

TEST_F(ConfigurationWindow, ASkinShowsAtOnceAndCancelBringsTheStoredOneBack) {
    Start("Español");
    ASSERT_EQ(main->SkinName, "Claro");
    main->ActionListPaisesExecute();   // open windows take the new look too
    Configure([&](TFormConfiguracion& w) {
        w.PageControl->setCurrentIndex(4);
        QStringList offered;
        for (int i = 0; i < w.cxDBComboBoxEstilo->ComboBox()->count(); ++i)
            offered << w.cxDBComboBoxEstilo->ComboBox()->itemText(i);
        EXPECT_EQ(offered, (QStringList{"Claro", "Oscuro", "Azul"}));
        Choose(w.cxDBComboBoxEstilo->ComboBox(), "Oscuro");
        EXPECT_EQ(main->SkinName, "Oscuro");
        QTest::mouseClick(w.ButtonCancelar, Qt::LeftButton);
    });
    EXPECT_EQ(main->SkinName, "Claro");
    EXPECT_EQ(Stored("Apariencia"), "Claro");

    Configure([&](TFormConfiguracion& w) {
        Choose(w.cxDBComboBoxEstilo->ComboBox(), "Azul");
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
    });
    EXPECT_EQ(main->SkinName, "Azul");
    EXPECT_EQ(Stored("Apariencia"), "Azul");
}

TEST_F(ConfigurationWindow, EnglishSwitchesAtOnceAndListsTheEnglishSkins) {
    Start("Español");
    Configure([&](TFormConfiguracion& w) {
        w.PageControl->setCurrentIndex(2);
        Choose(w.cxDBComboBoxIdioma->ComboBox(), "English");
        EXPECT_EQ(main->LanguageName, "English");
        EXPECT_EQ(DataModuleMain->Translate("Contactos"), "Contacts");
        QStringList offered;
        for (int i = 0; i < w.cxDBComboBoxEstilo->ComboBox()->count(); ++i)
            offered << w.cxDBComboBoxEstilo->ComboBox()->itemText(i);
        EXPECT_EQ(offered, (QStringList{"Light", "Dark", "Blue"}));
        QTest::mouseClick(w.ButtonCancelar, Qt::LeftButton);
    });
    // The language chosen stays in effect; the row keeps the stored one.
    EXPECT_EQ(main->LanguageName, "English");
    EXPECT_EQ(Stored("Idioma"), "Español");
}

// The windows open at a switch speak the new language at once, the configuration window
// itself included, and speak Spanish again after the switch back: captions, the agenda's
// period header, views and filter line with its dates, the task list's columns and filter line.
TEST_F(ConfigurationWindow, OpenWindowsFollowALanguageSwitch) {
    folder.setConfiguration("SMTPNativo", 1);
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); };
    Start("Español");
    main->ActionListPaisesExecute();
    main->ActionListCalendarioExecute();
    main->ActionListTareasExecute();
    main->ActionCalendarioExecute();
    main->ActionNotasExecute();
    TFormCalendario* calendarTool = nullptr;
    TFormBrimNotesMain* notepad = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<TFormCalendario*>(window)) calendarTool = found;
        if (auto* found = qobject_cast<TFormBrimNotesMain*>(window)) notepad = found;
    }
    ASSERT_TRUE(calendarTool && notepad);
    QTest::keyClicks(notepad->GetRichEdit(), "Llamar a Ana");
    const QList<QMdiSubWindow*> tabs = main->MdiArea()->subWindowList();
    ASSERT_EQ(tabs.size(), 3);
    auto* countries = tabs[0]->widget();
    auto* agenda = qobject_cast<TFormScheduler*>(tabs[1]->widget());
    auto* tasks = qobject_cast<TFormScheduler*>(tabs[2]->widget());
    ASSERT_TRUE(agenda && tasks);
    const int finished = tasks->cxSchedulerGridConnection1->ColumnOfCustomField("Finalizado");
    ASSERT_GE(finished, 0);

    struct Shown {
        QString countries, calendar, day, header, agendaFilter, tasks, finishedColumn, filterLine, systemTab, countryColumn, calendarLocale, notepadBold, notepadCaret;
    };
    QTableView* countryGrid = countries->findChild<QTableView*>();
    ASSERT_TRUE(countryGrid && countryGrid->model());
    int codeColumn = 0;
    while (codeColumn < countryGrid->model()->columnCount() &&
           countryGrid->model()->headerData(codeColumn, Qt::Horizontal).toString() != "Código")
        ++codeColumn;
    const auto shown = [&] {
        QString systemTab;
        for (int i = 0; i < int(main->RibbonMain()->Tabs().size()); ++i)
            if (main->RibbonMain()->Tabs()[size_t(i)]->objectName() == "dxRibbonMainTabSistema") systemTab = main->RibbonMain()->TabCaption(i);
        return Shown{tabs[0]->windowTitle(), tabs[1]->windowTitle(), agenda->ActionVistaDia->text(),
                     agenda->LabelTextDate->text(), agenda->cxGridTasksTableView1->FilterText(), tasks->windowTitle(),
                     tasks->cxGridTasks->model()->headerData(finished, Qt::Horizontal).toString(),
                     tasks->cxGridTasksTableView1->FilterText(), systemTab,
                     countryGrid->model()->headerData(codeColumn, Qt::Horizontal).toString(),
                     calendarTool->Navigator()->locale().name(),
                     notepad->Commands().Action("dxBarButtonBold")->text().remove('&'),
                     notepad->Commands().StatusPanel(0)->text().simplified()};
    };
    const auto expectShown = [&](const Shown& want, const char* language) {
        const Shown now = shown();
        EXPECT_EQ(now.countries, want.countries) << language;
        EXPECT_EQ(now.calendar, want.calendar) << language;
        EXPECT_EQ(now.day, want.day) << language;
        EXPECT_EQ(now.header, want.header) << language;
        EXPECT_EQ(now.agendaFilter, want.agendaFilter) << language;
        EXPECT_EQ(now.tasks, want.tasks) << language;
        EXPECT_EQ(now.finishedColumn, want.finishedColumn) << language;
        EXPECT_EQ(now.filterLine, want.filterLine) << language;
        EXPECT_EQ(now.systemTab, want.systemTab) << language;
        EXPECT_EQ(now.countryColumn, want.countryColumn) << language;
        EXPECT_EQ(now.calendarLocale, want.calendarLocale) << language;
        EXPECT_EQ(now.notepadBold, want.notepadBold) << language;
        EXPECT_EQ(now.notepadCaret, want.notepadCaret) << language;
    };
    const Shown spanish = shown();
    expectShown({"Paises", "Calendario", "Día", "13 diciembre 2026",
                 "Fin >= 13/12/2026 Y Fin < 14/12/2026 Y Finalizado <> Sí", "Eventos y tareas", "Finalizado",
                 "Finalizado <> Sí", "Sistema", "Código", "es_ES", "Negrita", "Linea: 1 Columna: 13"}, "Español");

    const struct { const char* language; Shown want; } switches[] = {
        {"English", {"Countries", "Calendar", "Day", "13 December 2026",
                     "End >= 12/13/2026 AND End < 12/14/2026 AND Finished <> Yes", "Events and tasks", "Finished",
                     "Finished <> Yes", "System", "Code", "en_US", "Bold", "Line: 1 Column: 13"}},
        {"Español", spanish},
    };
    for (const auto& step : switches) {
        Configure([&](TFormConfiguracion& w) {
            QTabBar* pages = w.PageControl->findChild<QTabBar*>();
            QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(2).center());
            ASSERT_EQ(w.PageControl->currentIndex(), 2);
            QComboBox* languages = w.cxDBComboBoxIdioma->ComboBox();
            languages->setFocus();
            QTest::keyClick(languages, step.language == QStringLiteral("English") ? Qt::Key_Down : Qt::Key_Up);
            ASSERT_EQ(languages->currentText(), step.language);
            // The configuration window follows while it is open.
            EXPECT_EQ(w.ButtonAceptar->text(), step.language == QStringLiteral("English") ? "OK" : "Aceptar");
            QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
        });
        EXPECT_EQ(main->LanguageName, step.language);
        QApplication::processEvents();   // Qt's own notice of the new language
        expectShown(step.want, step.language);
    }
    calendarTool->close();
    notepad->Commands().SetModified(false);
    notepad->close();
    TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
}

// A language stored by the first run outside the window's list is shown and kept.
TEST_F(ConfigurationWindow, AStoredLanguageOutsideTheListIsKept) {
    folder.setConfiguration("SMTPNativo", 1);
    Start("Deutsch");
    Configure([&](TFormConfiguracion& w) {
        EXPECT_EQ(w.cxDBComboBoxIdioma->ComboBox()->currentText(), "Deutsch");
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
    });
    EXPECT_EQ(Stored("Idioma"), "Deutsch");
    EXPECT_EQ(main->LanguageName, "Deutsch");
}

// Every box of the window shows what the row holds, each time the window opens, whether
// its list is filled before or after the box is bound; a choice made with the keys is
// what the next opening shows.
TEST_F(ConfigurationWindow, EveryBoxShowsItsStoredValueEachTimeTheWindowOpens) {
    struct BoxCase { const char* column; const char* stored; const char* shown; };
    const BoxCase boxes[] = {
        {"SMTPTLS", "TLS", "TLS"},
        {"ArrancarCon", "Calendario", "Calendario"},
        {"ArrancarCon", "Kalender", "Kalender"},   // stored in another language: shown as it is
        {"Idioma", "Español", "Español"},
        {"Pais", "España", "España"},
        {"Provincia", "Madrid", "Madrid"},
        {"Apariencia", "Azul", "Azul"},
    };
    const auto shownIn = [](TFormConfiguracion& w, const char* column) {
        DataEditor* editor = w.Editor(QString::fromLatin1(column));
        if (auto* box = qobject_cast<DbComboBox*>(editor)) return box->ComboBox()->currentText();
        if (auto* box = qobject_cast<DbLookupComboBox*>(editor)) return box->ComboBox()->currentText();
        ADD_FAILURE() << column << " is not a box";
        return QString();
    };
    for (const BoxCase& c : boxes) {
        BuiltInstallation installation;
        for (const char* skin : {"Claro", "Azul"})
            QFile::copy(QStringLiteral(PLANDORA_SOURCE_DIR "/app/skins/%1.qss").arg(skin),
                        installation.folder.dataFile(QString::fromLatin1(skin) + ".qss"));
        installation.folder.setConfiguration("SMTPNativo", 1);
        installation.folder.setConfiguration(QString::fromLatin1(c.column), QString::fromUtf8(c.stored));
        installation.Start("Español");
        for (int opening = 1; opening <= 2; ++opening)
            RunConfiguration(*installation.main, [&](TFormConfiguracion& w) {
                EXPECT_EQ(shownIn(w, c.column), QString::fromUtf8(c.shown)) << c.column << " opening " << opening;
                QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
            });
        EXPECT_EQ(StoredConfiguration(installation, QString::fromLatin1(c.column)), QString::fromUtf8(c.stored)) << c.column;
    }

    // "Conexión cifrada" chosen with the keys on the visible box; a country chosen lists its
    // provinces and empties the one stored.
    folder.setConfiguration("SMTPNativo", 0);   // the program's own sending, where the box is enabled
    folder.setConfiguration("SMTPEmail", "yo@example.com");
    folder.setConfiguration("SMTPServidor", "smtp.example.com");
    folder.setConfiguration("Pais", "España");
    folder.setConfiguration("Provincia", "Madrid");
    Start("Español");
    Configure([&](TFormConfiguracion& w) {
        w.PageControl->setCurrentIndex(2);
        QComboBox* tls = static_cast<DbComboBox*>(w.Editor("SMTPTLS"))->ComboBox();
        tls->setFocus();
        QTest::keyClick(tls, Qt::Key_Down);
        QTest::keyClick(tls, Qt::Key_Down);
        EXPECT_EQ(tls->currentText(), "TLS");
        w.PageControl->setCurrentIndex(0);
        QComboBox* country = static_cast<DbComboBox*>(w.Editor("Pais"))->ComboBox();
        QComboBox* province = static_cast<DbComboBox*>(w.Editor("Provincia"))->ComboBox();
        EXPECT_GE(province->findText("Álava"), 0);
        country->setFocus();
        QTest::keyClick(country, Qt::Key_Up);   // the country before Spain
        EXPECT_NE(country->currentText(), "España");
        EXPECT_EQ(province->currentText(), "");
        EXPECT_LT(province->findText("Álava"), 0);
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
    });
    EXPECT_EQ(Stored("SMTPTLS"), "TLS");
    EXPECT_EQ(Stored("Provincia IS NULL"), "1");
    Configure([&](TFormConfiguracion& w) { EXPECT_EQ(shownIn(w, "SMTPTLS"), "TLS"); });
}

TEST_F(ConfigurationWindow, ANewLogoShowsInAListWindowOpenedAfterwards) {
    folder.setConfiguration("SMTPNativo", 1);
    Start("Español");
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    const QString file = folder.dataFile("LOGO.JPG");
    ASSERT_TRUE(logo.save(file, "JPG"));
    QString title, filter;
    SetFileDialogResponder([&](const FileDialogRequest& r) {
        title = r.title;
        filter = r.filter;
        return file;
    });
    Configure([&](TFormConfiguracion& w) {
        QTest::mouseClick(w.DBImageCabecera, Qt::LeftButton);   // a click on the picture changes it
        EXPECT_FALSE(w.DBImageCabecera->pixmap().isNull());
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
    });
    EXPECT_EQ(title, "Abrir imagen ");
    EXPECT_TRUE(filter.contains("*.JPG") && filter.contains("*.jpeg"));
    EXPECT_EQ(Stored("length(ImagenCabecera)").toLongLong(), QFileInfo(file).size());
    main->ActionListPaisesExecute();
    auto* list = qobject_cast<TBrimDBFormListPaises*>(main->MdiArea()->subWindowList().value(0)->widget());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ImageLogo->pixmap().toImage().pixelColor(10, 10).red() > 200, true);

    // "Eliminar" empties the column.
    Configure([&](TFormConfiguracion& w) {
        QTest::mouseClick(w.cxButton5, Qt::LeftButton);
        EXPECT_TRUE(w.DBImageCabecera->pixmap().isNull());
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
    });
    EXPECT_EQ(Stored("ImagenCabecera IS NULL"), "1");
}

TEST_F(ConfigurationWindow, HeaderFontAndColourComeFromTheirDialogs) {
    folder.setConfiguration("SMTPNativo", 1);
    Start("Español");
    const auto fonts = TFormConfiguracion::SetFontChooser([](QWidget*, const QFont& initial) {
        EXPECT_EQ(initial.pointSize(), 20);   // as the seed stores it
        EXPECT_TRUE(initial.bold());
        QFont chosen(QStringLiteral("DejaVu Serif"), 14);
        return std::optional<QFont>(chosen);
    });
    const auto colours = TFormConfiguracion::SetColorChooser([](QWidget*, const QColor&) { return QColor(0x11, 0x22, 0x33); });
    Configure([&](TFormConfiguracion& w) {
        QTest::mouseClick(w.ButtonFuente, Qt::LeftButton);
        QTest::mouseClick(w.ButtonColor, Qt::LeftButton);
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
    });
    TFormConfiguracion::SetFontChooser(fonts);
    TFormConfiguracion::SetColorChooser(colours);
    EXPECT_EQ(Stored("FuenteCabeceraName || '/' || FuenteCabeceraSize || '/' || FuenteCabeceraBold || '/' || "
                     "FuenteCabeceraColor"),
              QString("DejaVu Serif/14/0/%1").arg(0x332211));
}

// A column added in "Campos adicionales" is there, whatever button closes the window.
TEST_F(ConfigurationWindow, AColumnAddedInTheFieldTabShowsInAListOpenedAfterwards) {
    Start("Español");
    Configure([&](TFormConfiguracion& w) {
        AddTextField(w, "PAISES", "Moneda");
        QTest::mouseClick(w.ButtonCancelar, Qt::LeftButton);
    });
    EXPECT_EQ(Stored("(SELECT Etiqueta FROM CAMPOS WHERE Campo = 'Moneda')"), "Moneda");
    main->ActionListPaisesExecute();
    auto* list = qobject_cast<TBrimDBFormListPaises*>(main->MdiArea()->subWindowList().value(0)->widget());
    ASSERT_NE(list, nullptr);
    GridView& grid = *list->cxGrid1DBTableView1;
    const int column = grid.ColumnOfField("Moneda");
    ASSERT_GE(column, 0);
    EXPECT_FALSE(grid.isColumnHidden(column));
    EXPECT_EQ(grid.model()->headerData(column, Qt::Horizontal).toString(), "Moneda");
}

// A contact field added while the contacts list is open: the list and its additional-contacts
// pane keep their columns as they were, never the table's inner ones, and the new field
// joins both at the next reading of the rows.
TEST_F(ConfigurationWindow, AContactFieldAddedLeavesTheSidePaneWithTheListsColumns) {
    Start("Español");
    main->ActionListClientesExecute();
    auto* list = qobject_cast<TBrimDBFormListClientes*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(list, nullptr);
    const auto shownColumns = [](const GridView& grid) {
        QStringList shown;
        for (int column = 0; column < grid.model()->columnCount(); ++column)
            if (!grid.isColumnHidden(column)) shown << grid.model()->headerData(column, Qt::Horizontal).toString();
        return shown;
    };
    const auto expectSidePaneFollowsTheList = [&](const char* when, bool withTheField) {
        const QStringList side = shownColumns(*list->cxGridDBTableViewAdicionales);
        const QStringList own = shownColumns(*list->cxGrid1DBTableView1);
        for (const QString& caption : side) EXPECT_TRUE(own.contains(caption)) << when << ": " << caption.toStdString();
        EXPECT_FALSE(side.contains("ParentID")) << when;
        EXPECT_EQ(side.contains("Sector"), withTheField) << when;
        EXPECT_EQ(own.contains("Sector"), withTheField) << when;
    };
    expectSidePaneFollowsTheList("at first", false);
    Configure([&](TFormConfiguracion& w) {
        AddTextField(w, "CONTACTOS", "Sector");
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
    });
    main->MdiArea()->setActiveSubWindow(main->MdiArea()->subWindowList().value(0));
    QApplication::processEvents();
    expectSidePaneFollowsTheList("after the field was added", false);
    list->ActionList1->UpdateActions();
    list->ActionRefrescar->trigger();
    // The next reading of the rows brings the field, in both grids, and nothing else.
    expectSidePaneFollowsTheList("after a refresh", true);
}

// The start view is stored in the language of the day; the start-up knows it in each one.
TEST(StartViewLanguages, AViewStoredInAnyLanguageOpens) {
    struct Case { const char* stored; int agendaWindows; };
    const Case cases[] = {{"Calendario", 1}, {"Calendar", 1}, {"Kalender", 1}, {"カレンダー", 1}, {"Calendrier", 1},
                          {"Cal", 1}, {"Agenda", 0}, {"", 0}};
    for (const Case& c : cases) {
        BuiltInstallation installation;
        installation.folder.setConfiguration("ArrancarCon", QString::fromUtf8(c.stored));
        StartUp startUp;
        StartUpOptions options;
        options.debuggerAttached = [] { return true; };
        ASSERT_TRUE(startUp.Run(options)) << c.stored;
        EXPECT_EQ(startUp.MainWindow()->MdiArea()->subWindowList().size(), c.agendaWindows) << c.stored;
    }
}

}  // namespace
