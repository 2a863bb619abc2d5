// Screenshots of the contacts list (table and cards), the contact form and the attach
// window, in the Spanish and the English interface, taken from the X server's screen.
#include "app/shell/BuiltInstallation.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormClientesAdjuntar.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/grid/GridView.h"
#include "platform/shell/ActionList.h"
#include "Settle.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// notes is the caption the contact form's tab at index 2 must show in that language.
struct ContactsScreen { const char* language; const char* suffix; const char* notes; };
constexpr ContactsScreen kContactsScreens[] = {{"Español", "es", "Notas"}, {"English", "en", "Notes"}};

// Settle(300) lets pending layouts and paints reach the screen first. The frame rectangle is then
// cut out of the root window, so whatever lies over it on the screen is shot too.
void Grab(QWidget& window, const QString& file) {
    Settle(300);
    const QRect area = window.frameGeometry();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    // An ASSERT in a void helper only returns from Grab, so the test goes on after a failed shot.
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(file)) << file.toStdString();
    std::printf("screenshot: %s\n", qPrintable(file));
}

TEST(ContactsScreenshot, TheListTheCardsTheFormAndTheAttachWindow) {
    const QString folder = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& screen : kContactsScreens) {
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(screen.language));
        const QString suffix = QString::fromLatin1(screen.suffix);
        ::Connection& db = installation.main->Connection();
        // Four contacts of three types. The fourth has ParentID 1, pointing at the first, and
        // leaves its address empty.
        ASSERT_TRUE(db.execute(
            "INSERT INTO CONTACTOS (ID_CONTACTOS, ID_CONTACTOS_TIPOS, Nombre, Direccion, CodigoPostal, Ciudad, Pais, "
            "Provincia, Telefono, Email, ParentID) VALUES "
            "(1, 1, 'Talleres Ruiz S.L.', 'Calle Mayor 12', '28013', 'Madrid', 'España', 'Madrid', '915 550 101', "
            "'info@talleresruiz.es', NULL), "
            "(2, 3, 'Hierros Sanz', 'Av. del Puerto 4', '46024', 'Valencia', 'España', 'Valencia', '963 220 310', "
            "'pedidos@hierrossanz.es', NULL), "
            "(3, 2, 'Lucía Gómez', 'Plaza Nueva 1', '41001', 'Sevilla', 'España', 'Sevilla', '600 123 456', "
            "'lucia@example.com', NULL), "
            "(4, 1, 'Ana Ruiz', NULL, NULL, NULL, NULL, NULL, '600 987 654', 'ana@talleresruiz.es', 1)"));
        // Two documents and two notes belong to contact 1, so its form's tabs have rows to show.
        // Each note carries RTF text beside its plain TXT.
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS_DOCUMENTOS (ID_CONTACTOS, Nombre, Archivo, Tamano, Fecha) VALUES "
                               "(1, 'oferta.pdf', X'00', 1536, '2026-12-01 10:00:00'), "
                               "(1, 'logo.png', X'00', 12, '2026-12-02 11:30:00')"));
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS_NOTAS (ID_CONTACTOS, Fecha, RTF, TXT) VALUES "
                               "(1, '2026-12-03 09:15:00', '{\\rtf1 Pedido de {\\b 40 piezas} para enero.\\par "
                               "{\\cf1\\i Llamar antes del viernes.}\\par Precio acordado: 12 \\u8364? la unidad.\\par}"
                               "', 'Pedido de 40 piezas para enero.'), "
                               "(1, '2026-12-04 17:40:00', '{\\rtf1\\fs28 Visita a la f\\''e1brica\\par}', 'Visita a la fábrica')"));
        // The main window fills the available screen and the list is maximized inside it, so the
        // shot of the whole main window shows the list at full size.
        installation.main->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        installation.main->Action("ActionListClientes")->trigger();
        installation.main->MdiArea()->activeSubWindow()->showMaximized();
        auto* list = qobject_cast<TBrimDBFormListClientes*>(installation.main->MdiArea()->activeSubWindow()->widget());
        ASSERT_TRUE(list);
        // The list is refreshed so that it shows the rows just inserted through the connection.
        list->ActionRefrescar->trigger();
        list->cxGrid1DBTableView1->FocusRow(2);
        Grab(*installation.main, folder + QStringLiteral("/contacts-list-") + suffix + QStringLiteral(".png"));
        list->ActionVistaTarjetas->trigger();
        Grab(*installation.main, folder + QStringLiteral("/contacts-cards-") + suffix + QStringLiteral(".png"));
        list->ActionVistaTarjetas->trigger();

        // tabText is filled inside the timer callback and checked only after the edit action has
        // returned.
        QString tabText;
        // The check after DataSetEdit1's trigger relies on that trigger not returning until the
        // contact form closes. So the shots are queued with a zero-time timer that runs inside the
        // form's own event loop. Giving ChildForm as context drops the call if that form is
        // destroyed first.
        QTimer::singleShot(0, list->ChildForm, [&, form = list->ChildForm] {
            auto* tabs = form->findChild<QTabWidget*>("cxPageControl1");
            // Index 2 is shot as the notes file. Tab 2's caption is read while index 3 is current,
            // and index 4 is shot last.
            tabs->setCurrentIndex(2);
            Grab(*form, folder + QStringLiteral("/contact-form-notes-") + suffix + QStringLiteral(".png"));
            tabs->setCurrentIndex(3);
            tabText = tabs->tabText(2);
            Grab(*form, folder + QStringLiteral("/contact-form-") + suffix + QStringLiteral(".png"));
            tabs->setCurrentIndex(4);
            Grab(*form, folder + QStringLiteral("/contact-form-additional-") + suffix + QStringLiteral(".png"));
            // Rejecting closes the form, which lets the edit action's trigger return.
            form->reject();
        });
        // The list's actions are brought up to date before the edit is triggered, since a disabled
        // QAction ignores trigger().
        list->ActionList1->UpdateActions();
        list->DataSetEdit1->trigger();
        EXPECT_EQ(tabText, QString::fromUtf8(screen.notes));

        // Same pattern for the attach window. There is no context object; the window is found as
        // the active modal widget once the attach action's dialog runs its loop.
        QTimer::singleShot(0, [&] {
            QWidget* window = QApplication::activeModalWidget();
            ASSERT_TRUE(window);
            Grab(*window, folder + QStringLiteral("/contact-attach-") + suffix + QStringLiteral(".png"));
            static_cast<QDialog*>(window)->reject();
        });
        installation.main->Action("ActionAdjuntar")->trigger();
    }
}

}  // namespace
