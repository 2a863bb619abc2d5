// Screenshots of the task list in task-list mode and of the event editor with its
// attachments, in the Spanish and the English interface, taken from the X server.
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/data/Connection.h"
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"
#include "platform/shell/Ribbon.h"
#include "Settle.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Wall time in March 2024. For example, At(6, 11) is 6 March at 11:00 and At(7, 16) is 7 March at
// 16:00.
QDateTime At(int d, int h, int min = 0) { return WallTime(QDate(2024, 3, d), QTime(h, min)); }

// Builds an event lasting 90 minutes (5400 s) from start, with its custom fields, and posts it
// through the view. contact 0 leaves ID_CONTACTOS unset. The ID returned is the one the event
// holds after Post, and the caller attaches files to it.
qint64 AddEvent(EventStorageView& view, const char* caption, const QDateTime& start, const char* location, int state,
                bool finished, qint64 contact) {
    EventStorage& storage = view.Storage();
    SchedulerEvent event = storage.CreateEvent();
    event.SetCaption(QString::fromUtf8(caption));
    event.SetTimes(start, start.addSecs(5400));
    event.setValue(SchedulerField::Location, QString::fromUtf8(location));
    event.setValue(SchedulerField::State, state);
    // Only state 2 gets a reminder: the call and the sales meeting, not the visit or the delivery.
    event.SetOption(EventOption::Reminder, state == 2);
    storage.SetCustomValue(event, "Finalizado", finished);
    if (contact) storage.SetCustomValue(event, "ID_CONTACTOS", contact);
    storage.SetCustomValue(event, "MensajeTXT", "{\\rtf1\\ansi Llevar el {\\b presupuesto} firmado y las muestras.}");
    EXPECT_TRUE(view.Post(event));
    return event.ID;
}

TEST(EventsScreenshot, TaskListAndEditorWithAttachmentsInSpanishAndEnglish) {
    const QString folder = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The scheduler's clock is fixed at 6 March 2024, 10:00, so which events are pending does not
    // depend on the day the test runs. The real clock is put back at the end.
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 0)); };
    for (const auto& [language, suffix, locale] : {std::tuple{"Español", "es", "es_ES"}, std::tuple{"English", "en", "en_US"}}) {
        // The default locale follows the interface language, so dates in the grid are formatted
        // for that language.
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(language));
        TFormMain& main = *installation.main;
        ASSERT_TRUE(main.Connection().execute(
            "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (1, 'Talleres Ruiz'), (2, 'Industrias López')"));
        QScreen* display = QGuiApplication::primaryScreen();
        main.setGeometry(display->availableGeometry());
        main.Action("ActionListTareas")->trigger();
        QMdiSubWindow* tab = main.MdiArea()->activeSubWindow();
        ASSERT_NE(tab, nullptr);
        auto* tasks = qobject_cast<TFormScheduler*>(tab->widget());
        ASSERT_NE(tasks, nullptr);
        tab->showMaximized();
        EventStorageView& view = *tasks->cxSchedulerDBStorage1;
        AddEvent(view, "Llamada a Ruiz", At(4, 9), "Oficina", 2, false, 1);
        const qint64 visit = AddEvent(view, "Visita a Industrias López", At(6, 11), "Polígono Norte, nave 4", 1, false, 2);
        AddEvent(view, "Reunión de ventas", At(7, 16), "Sala 2", 2, false, 0);
        // This event is marked finished, so it is not among the three pending rows the grid is
        // expected to hold.
        AddEvent(view, "Entrega de pedido", At(1, 12), "Almacén", 0, true, 1);
        // Two attachments of the visit, their contents zero-filled blobs. Tamano is the size in
        // KiB, truncated: 250000 / 1024 ≈ 244.1 → 244 and 1800000 / 1024 ≈ 1757.8 → 1757.
        main.Connection().execute(QString("INSERT INTO EVENTOS_ARCHIVOS (ID_EVENTOS, Nombre, Archivo, Tamano) VALUES "
                                          "(%1, 'presupuesto.pdf', zeroblob(250000), 244), "
                                          "(%1, 'plano nave 4.png', zeroblob(1800000), 1757)").arg(visit));
        Settle(200);
        const QString tasksFile = folder + QStringLiteral("/tasks-%1.png").arg(suffix);
        // grabWindow(0) with no rectangle takes the whole screen, which the main window fills.
        ASSERT_TRUE(display->grabWindow(0).toImage().save(tasksFile));
        std::printf("screenshot: %s\n", qPrintable(tasksFile));
        EXPECT_EQ(tasks->cxGridTasks->model()->rowCount(), 3) << "the pending events";

        const QString editorFile = folder + QStringLiteral("/event-editor-%1.png").arg(suffix);
        QString saveCaption;
        // Runner replaces the editor's exec(). It places and shows the form, shoots the screen,
        // reads the save button's caption and rejects, returning the form's result as exec()
        // would. exec() is restored after.
        TBrimcxSchedulerEventEditorForm::Runner() = [&](TBrimcxSchedulerEventEditorForm& form) {
            form.resize(900, 640);
            // Centres the 900 × 640 form by moving its corner back by half its size, 450 × 320.
            form.move(display->availableGeometry().center() - QPoint(450, 320));
            form.show();
            Settle(300);
            EXPECT_TRUE(display->grabWindow(0).toImage().save(editorFile));
            saveCaption = form.dxBarLargeButtonGuardaryCerrar->text();
            EXPECT_TRUE(form.PanelATT->isVisible());
            form.reject();
            return form.result();
        };
        const SchedulerEvent* event = view.Storage().GetEventByID(visit);
        ASSERT_NE(event, nullptr);
        // EditEvent runs the editor through Runner, so the shot is saved and saveCaption filled
        // before it returns.
        TBrimcxSchedulerEventEditorForm::EditEvent(tasks, view, {event, EventType::None, -1, event->Start(), event->Finish()});
        std::printf("screenshot: %s\n", qPrintable(editorFile));
        // suffix is a const char*; comparing it with a std::string compares text rather than
        // pointers.
        EXPECT_EQ(saveCaption, QString::fromUtf8(suffix == std::string("es") ? "Guardar y cerrar" : "Save and close"));
        TBrimcxSchedulerEventEditorForm::Runner() = [](TBrimcxSchedulerEventEditorForm& form) { return form.exec(); };
    }
    QLocale::setDefault(QLocale::c());
    TFormScheduler::Clock() = [] { return QDateTime::currentDateTime(); };
}

}  // namespace
