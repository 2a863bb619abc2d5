// The main window's iCalendar commands on the database files the build makes: the
// dialogs they ask, SyncRunning on every way out, what reaches the agenda, and what an
// import leaves out, said in the program's language.
#include "app/shell/BuiltInstallation.h"
#include "shell/FileDialogs.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/data/ColumnText.h"
#include "platform/data/Connection.h"
#include "platform/scheduler/RecurrenceInfo.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"

#include "app/QtPrinters.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class ICalendarCommands : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        environment.today = [] { return QDate(2024, 3, 5); };
        Start("Español");
        scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        FormScheduler = scheduler.get();
        storage = &scheduler->cxSchedulerDBStorage1->Storage();
        SchedulerEvent event = storage->CreateEvent();
        event.SetCaption("Reunión");
        storage->SetCustomValue(event, "MensajeTXT", "{\\rtf1\\ansi Orden del d\\'eda}");
        event.SetTimes(WallTime(QDate(2024, 3, 6), QTime(10, 0)), WallTime(QDate(2024, 3, 6), QTime(11, 0)));
        ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
    }
    void TearDown() override {
        FormScheduler = nullptr;
        scheduler.reset();
    }
    // Runs `action` answering its dialog with `answer`; the request is kept.
    void Run(const char* action, const QString& answer) {
        SetFileDialogResponder([&](const FileDialogRequest& request) {
            asked = request;
            syncRunningInDialog = main->SyncRunning;
            return answer;
        });
        main->Action(action)->trigger();
        EXPECT_FALSE(main->SyncRunning) << action;
    }
    // A file of the test's folder holding `text`; its path.
    QString Written(const char* name, const QByteArray& text) {
        const QString file = dir.filePath(QString::fromUtf8(name));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name;
        out.write(text);
        return file;
    }
    std::unique_ptr<TFormScheduler> scheduler;
    EventStorage* storage = nullptr;
    FileDialogRequest asked;
    bool syncRunningInDialog = true;
    QTemporaryDir dir;
};

TEST_F(ICalendarCommands, ExportProposesTodaysFileAndImportingItBackUpdatesInsteadOfDoubling) {
    const QString file = dir.filePath("agenda.ics");
    Run("ActionExportarICal", file);
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.title, "Exportar a iCalendar 2.0");
    EXPECT_EQ(asked.filter, "Archivos iCal (.ics) (*.ics)");
    EXPECT_EQ(QFileInfo(asked.proposed).fileName(), "05-03-2024.ics");
    EXPECT_TRUE(QFileInfo(QFileInfo(asked.proposed).path()).isDir()) << asked.proposed.toStdString();
    const QString desktop = QFileInfo(asked.proposed).path();
    EXPECT_FALSE(syncRunningInDialog);
    EXPECT_EQ(Messages(), QStringList{"Eventos exportados: 1. Archivo:\n\n" + file});
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.contains("SUMMARY:Reunión"));
    ASSERT_EQ(storage->Events().size(), 1u);
    const QString uid = storage->CustomValue(storage->Events()[0], "ICalendarUID").toString();
    EXPECT_TRUE(uid.startsWith("plandora-")) << uid.toStdString();
    EXPECT_TRUE(text.contains("UID:" + uid.toUtf8())) << "the UID written is the one kept";

    // Changed in the file meanwhile, as another program would.
    written.close();
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write(QByteArray(text).replace("SUMMARY:Reunión", "SUMMARY:Reunión aplazada"));
    written.close();
    Run("ActionImportarICal", file);
    EXPECT_FALSE(asked.save);
    EXPECT_EQ(asked.title, "Importar archivo iCalendar 2.0");
    EXPECT_EQ(asked.proposed, desktop) << "both dialogs start in the desktop folder";
    ASSERT_EQ(storage->Events().size(), 1u) << "the event holding the file's UID is updated, not doubled";
    const SchedulerEvent& imported = storage->Events()[0];
    EXPECT_EQ(imported.Caption(), "Reunión aplazada");
    EXPECT_EQ(storage->CustomValue(imported, "ICalendarUID").toString(), uid);
    // The rich notes never leave the program: the event keeps its own.
    EXPECT_EQ(storage->CustomValue(imported, "MensajeTXT").toString(), "{\\rtf1\\ansi Orden del d\\'eda}");
    EXPECT_EQ(Messages().mid(1), QStringList{"Eventos importados: 1 (0 nuevos, 1 actualizados).\n\n"
                                             "Actualizados con la copia del archivo:\nReunión"});

    Run("ActionExportarICal", file);
    EXPECT_EQ(storage->CustomValue(storage->Events()[0], "ICalendarUID").toString(), uid) << "a UID is given once";
}

TEST_F(ICalendarCommands, CancelAndABadFileChangeNothing) {
    Run("ActionExportarICal", QString());
    Run("ActionImportarICal", QString());
    EXPECT_TRUE(Messages().isEmpty());

    const QString bad = dir.filePath("contactos.ics");
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("BEGIN:VCARD\r\nFN:Ana\r\nEND:VCARD\r\n");
    out.close();
    Run("ActionImportarICal", bad);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith("No se pudo importar el archivo iCalendar.")) << Messages()[0].toStdString();
    EXPECT_EQ(storage->Events().size(), 1u);

    Run("ActionExportarICal", dir.filePath("no/such/folder/x.ics"));
    ASSERT_EQ(Messages().size(), 2);
    EXPECT_TRUE(Messages()[1].startsWith("No se puede escribir el archivo.")) << Messages()[1].toStdString();
    EXPECT_EQ(folder.messages[1].details, dir.filePath("no/such/folder/x.ics") + ": No such file or directory");
}

// A name typed without an extension is written as an .ics file; an .ics file of that name
// is replaced only when the user says so.
TEST_F(ICalendarCommands, ATypedNameGetsTheIcsExtension) {
    Run("ActionExportarICal", dir.filePath("agenda"));
    EXPECT_FALSE(QFile::exists(dir.filePath("agenda")));
    QFile written(dir.filePath("agenda.ics"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("SUMMARY:Reunión"));
    EXPECT_EQ(Messages(), QStringList{"Eventos exportados: 1. Archivo:\n\n" + dir.filePath("agenda.ics")});

    written.close();
    ASSERT_TRUE(written.resize(0));   // a file of the user's that must survive a refusal
    Run("ActionExportarICal", dir.filePath("agenda"));
    ASSERT_EQ(Messages().size(), 2);
    EXPECT_EQ(Messages()[1], "El archivo " + dir.filePath("agenda.ics") + " ya existe. ¿Desea reemplazarlo?");
    EXPECT_EQ(QFileInfo(dir.filePath("agenda.ics")).size(), 0);   // answered Cancel
}

// A file with events the agenda cannot hold stores the others and says, in the program's
// language, which ones it left out and why.
TEST_F(ICalendarCommands, AnImportStoresWhatItCanReadAndNamesWhatItLeftOut) {
    main->SetLanguage("Deutsch");
    const QString file = Written("gemischt.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
              "BEGIN:VTIMEZONE\r\nTZID:Lejos\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:-2530\r\n"
              "TZOFFSETTO:-2530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
              "BEGIN:VEVENT\r\nUID:1\r\nSUMMARY:Ohne Beginn\r\nDTSTART:99999999T999999\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:2\r\nSUMMARY:Zahnarzt\r\nDTSTART:20240307T160000\r\nDTEND:20240307T170000\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:3\r\nSUMMARY:Sekundentakt\r\nDTSTART:20240307T090000\r\nRRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:4\r\nSUMMARY:Fern\r\nDTSTART;TZID=Lejos:20240307T090000\r\nEND:VEVENT\r\n"
              "END:VCALENDAR\r\n");
    Run("ActionImportarICal", file);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages()[0], "Importierte Termine: 1 (1 neu, 0 aktualisiert).\n\n"
                             "Einige Termine der Datei können nicht gelesen werden und wurden nicht importiert:\n"
                             "Ohne Beginn: sein Beginn kann nicht gelesen werden.\n"
                             "Sekundentakt: der Kalender kann die Regel FREQ=SECONDLY nicht wiederholen.\n"
                             "Fern: die Zeitzone Lejos hat eine unmögliche Verschiebung.");
    ASSERT_EQ(storage->Events().size(), 2u) << "the one there was, and the one that reads whole";
    const SchedulerEvent& stored = storage->Events()[1];
    EXPECT_EQ(stored.Caption(), "Zahnarzt");
    EXPECT_EQ(stored.Start(), WallTime(QDate(2024, 3, 7), QTime(16, 0)));
    EXPECT_EQ(stored.Finish(), WallTime(QDate(2024, 3, 7), QTime(17, 0)));
}

// What the parser cannot be given (a NUL byte and bytes that are not UTF-8 in a subject,
// ten thousand events one inside the other) is left out by its name, the events after it are
// taken, and what is not an event and the alarms the agenda cannot hold are named: the
// import took the file, so the message is no error.
TEST_F(ICalendarCommands, WhatCannotBeReadIsLeftOutByNameAndTheRestIsTaken) {
    main->SetLanguage("Català");
    Run("ActionImportarICal",
        Written("danyat.ics",
                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:nul\r\nSUMMARY:Sopar" + QByteArray("\0\xC3(\r\n", 5) +
                    "DTSTART:20240307T210000\r\nEND:VEVENT\r\n" +
                    QByteArray("BEGIN:VEVENT\r\nSUMMARY:Niu\r\n").repeated(10000) +
                    QByteArray("END:VEVENT\r\n").repeated(10000) +
                    "BEGIN:VTODO\r\nUID:t\r\nSUMMARY:Comprar pa\r\nEND:VTODO\r\n"
                    "BEGIN:VEVENT\r\nUID:bo\r\nSUMMARY:Dentista\r\nDTSTART:20240307T160000Z\r\nDTEND:20240307T170000Z\r\n"
                    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].kind, MsgKind::Information);
    EXPECT_EQ(Messages()[0], QString("Esdeveniments importats: 1 (1 nous, 0 actualitzats).\n\n"
                                     "Alguns esdeveniments del fitxer no es poden llegir i no s'han importat:\n"
                                     "Sopar\uFFFD(: el seu text conté un caràcter nul.\n"
                                     "Niu: niua els seus components massa profundament.\n\n"
                                     "Alguns elements del fitxer no són esdeveniments i no s'han importat:\n"
                                     "VTODO: Comprar pa\n\n"
                                     "Alguns avisos del fitxer no caben a l'agenda i no s'han importat:\n"
                                     "Dentista: un avís sona després del començament."));
    ASSERT_EQ(storage->Events().size(), 2u);
    EXPECT_EQ(storage->Events()[1].Caption(), "Dentista");
}

// A line of ten million characters is read while the window goes on answering: a timer of
// the window keeps ticking while the import runs, and the import ends with the whole event,
// its description cut to what the agenda keeps and said.
TEST_F(ICalendarCommands, ALineOfTenMillionCharactersIsReadWhileTheWindowAnswers) {
    const QString file = Written("linia.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:llarga\r\nSUMMARY:Llarga\r\n"
                                              "DTSTART:20240307T160000\r\nDTEND:20240307T170000\r\nDESCRIPTION:" +
                                                  QByteArray(10'000'000, 'd') + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    int ticksWhileImporting = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { ticksWhileImporting += main->SyncRunning ? 1 : 0; });
    ticks.start(0);
    Run("ActionImportarICal", file);
    ticks.stop();
    EXPECT_GT(ticksWhileImporting, 0) << "the event loop answered while the file was read";
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Eventos importados: 1 (1 nuevos, 0 actualizados).\n\n"
                                                     "Algunos textos del archivo eran más largos de lo que guarda la agenda "
                                                     "y se han recortado:\nLlarga: Mensaje (se guardan %1 caracteres).")
                                          .arg(kLongestText)});
    ASSERT_EQ(storage->Events().size(), 2u);
    EXPECT_EQ(storage->Events()[1].value(SchedulerField::Message).toString(), QString(kLongestText, u'd'));
}

// A file of many events is stored while the window answers, its progress in a window in front:
// its Cancelar, clicked while the events are being stored, keeps nothing of the file; taken
// whole, the import tells the agenda once.
TEST_F(ICalendarCommands, ManyEventsAreStoredWhileTheWindowAnswersAndCancelarKeepsNone) {
    constexpr int kEvents = 10000;
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < kEvents; ++i)
        text += QStringLiteral("BEGIN:VEVENT\r\nUID:m%1\r\nDTSTART:20240307T160000Z\r\nDTEND:20240307T170000Z\r\n"
                               "SUMMARY:Visita %1\r\nEND:VEVENT\r\n").arg(i).toUtf8();
    const QString file = Written("muchos.ics", text + "END:VCALENDAR\r\n");
    const auto rows = [this] {
        QSqlQuery count(storage->connection()->database());
        return count.exec("SELECT COUNT(*) FROM EVENTOS") && count.next() ? count.value(0).toInt() : -1;
    };
    int announced = 0;
    QObject::connect(storage, &EventStorage::changed, [&] { ++announced; });
    for (const bool cancel : {true, false}) {
        folder.messages.clear();
        announced = 0;
        int ticksWhileStoring = 0;
        QString seenWhileStoring;
        QTimer watching;
        QObject::connect(&watching, &QTimer::timeout, [&] {
            auto* progress = main->findChild<QProgressDialog*>("FormImportProgress");
            if (!progress || !progress->isVisible() || progress->value() <= 0) return;
            ++ticksWhileStoring;
            seenWhileStoring = progress->labelText();
            if (!cancel) return;
            // Through the window on the screen, as the pointer's click arrives.
            for (QPushButton* button : progress->findChildren<QPushButton*>())
                if (button->isVisible() && button->text() == "Cancelar")
                    QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {},
                                      button->mapTo(progress, button->rect().center()));
        });
        watching.start(5);
        Run("ActionImportarICal", file);
        watching.stop();
        EXPECT_GT(ticksWhileStoring, 0) << "the window answered while the events were stored";
        EXPECT_EQ(seenWhileStoring, "Guardando los eventos en la agenda...");
        if (cancel) {
            EXPECT_TRUE(Messages().isEmpty());
            EXPECT_EQ(rows(), 1);
            EXPECT_EQ(storage->Events().size(), 1u);
        } else {
            EXPECT_EQ(Messages(), QStringList{"Eventos importados: 10000 (10000 nuevos, 0 actualizados)."});
            EXPECT_EQ(rows(), 1 + kEvents);
            EXPECT_EQ(storage->Events().size(), size_t(1 + kEvents));
            EXPECT_EQ(announced, 1);
        }
    }
}

// A series whose count or period is beyond what the agenda's record keeps would be stored as
// a series of no day: the import refuses it by its rule, with its changed occurrence, and the
// series the agenda holds show on their days.
TEST_F(ICalendarCommands, ASeriesBeyondWhatTheAgendaKeepsIsRefusedByItsRule) {
    const QString file = dir.filePath("series.ics");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
              "BEGIN:VEVENT\r\nUID:s1\r\nSUMMARY:Cada día\r\nDTSTART:20261201T100000\r\n"
              "RRULE:FREQ=DAILY;COUNT=100000000\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:s1\r\nSUMMARY:Cada día, más tarde\r\nRECURRENCE-ID:20261202T100000\r\n"
              "DTSTART:20261202T120000\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:s2\r\nSUMMARY:Diez días\r\nDTSTART:20261201T090000\r\nDTEND:20261201T093000\r\n"
              "RRULE:FREQ=DAILY;COUNT=10\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:s3\r\nSUMMARY:Cada diez mil semanas\r\nDTSTART:20261201T080000\r\n"
              "RRULE:FREQ=WEEKLY;INTERVAL=10000\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:s4\r\nSUMMARY:Sin fin\r\nDTSTART:20261201T070000\r\nDTEND:20261201T071500\r\n"
              "RRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"
              "END:VCALENDAR\r\n");
    out.close();
    Run("ActionImportarICal", file);
    EXPECT_EQ(Messages(), QStringList{"Eventos importados: 2 (2 nuevos, 0 actualizados).\n\n"
                                      "Algunos eventos del archivo no se pueden leer y no se han importado:\n"
                                      "Cada día: la agenda no puede repetir la regla FREQ=DAILY;COUNT=100000000.\n"
                                      "Cada diez mil semanas: la agenda no puede repetir la regla FREQ=WEEKLY;INTERVAL=10000.\n"
                                      "Cada día, más tarde: su serie no se ha importado."});
    // What the database holds, read again: each series stored reads back as a record.
    QSqlQuery rows(main->Connection().database());
    ASSERT_TRUE(rows.exec("SELECT Asunto, RecurrenciaInfo FROM EVENTOS ORDER BY ID_EVENTOS"));
    QStringList subjects;
    while (rows.next()) {
        subjects << rows.value(0).toString();
        RecurrenceInfo read;
        EXPECT_TRUE(subjects.size() == 1 || RecurrenceInfo::fromText(rows.value(1).toString(), read))
            << subjects.last().toStdString();
    }
    EXPECT_EQ(subjects, (QStringList{"Reunión", "Diez días", "Sin fin"}));
    QStringList shown;
    for (const EventOccurrence& o : storage->Occurrences(WallTime(QDate(2026, 12, 10)), WallTime(QDate(2026, 12, 11))))
        shown << o.event->Caption() + o.start.toString(" HH:mm");
    EXPECT_EQ(shown, (QStringList{"Sin fin 07:00", "Diez días 09:00"}));
}

QByteArray Utf16(const QByteArray& text, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(text));
}

// Each file is imported into the agenda holding "Reunión" alone: what it stores, and the
// one message that says what it took and what it left out.
TEST_F(ICalendarCommands, AnImportSaysHowManyEventsItTookAndNamesWhatItLeftOut) {
    const QByteArray events =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//otro//ES\r\n"
        "BEGIN:VEVENT\r\nUID:a@otro\r\nDTSTART:20240310T090000Z\r\nDTEND:20240310T100000Z\r\nSUMMARY:Primera\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b@otro\r\nDTSTART:20240311T090000Z\r\nDTEND:20240311T100000Z\r\nSUMMARY:Señal ñ\r\nEND:VEVENT\r\n";
    const QByteArray whole = events + "END:VCALENDAR\r\n";
    const QString tookTwo = "Eventos importados: 2 (2 nuevos, 0 actualizados).";
    struct Case { const char* name; QByteArray file; QString said; };
    const Case cases[] = {
        {"whole", whole, tookTwo},
        {"cut in its third event", events + "BEGIN:VEVENT\r\nUID:c@otro\r\nDTSTART:20240312T090000Z\r\nSUMMARY:Tercera\r\nDESCRIP",
         tookTwo + "\n\nAlgunos eventos del archivo no se pueden leer y no se han importado:\n"
                   "Tercera: el archivo se corta en medio de él."},
        {"cut after its last event", events, tookTwo},
        {"UTF-16 little-endian", Utf16(whole, QStringConverter::Utf16LE), tookTwo},
        {"UTF-16 big-endian", Utf16(whole, QStringConverter::Utf16BE), tookTwo},
        // As older programs write, without a word of their page.
        {"Windows-1252", QByteArray(whole).replace("ñ", "\xF1"),
         tookTwo + "\n\nEl archivo no está escrito en UTF-8: se ha leído entero como texto de Windows (Europa occidental, 1252)."},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath("importar.ics");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.file);
        out.close();
        folder.messages.clear();
        Run("ActionImportarICal", file);
        EXPECT_EQ(Messages(), QStringList{c.said}) << c.name;
        QStringList captions;
        for (const SchedulerEvent& event : storage->Events()) captions << event.Caption();
        EXPECT_EQ(captions, (QStringList{"Reunión", "Primera", "Señal ñ"})) << c.name;
        for (const qint64 id : {storage->Events().back().ID, storage->Events()[1].ID}) ASSERT_TRUE(storage->Delete(id));
    }
}

// The agenda's copy of a series, its changed occurrence and a meeting with a pending reminder
// meets a file holding them as they were at an earlier or a later time than their last change.
TEST_F(ICalendarCommands, AnImportKeepsWhatChangedAfterTheFilesCopyAndWhatItDoesNotCarry) {
    SchedulerEvent series = storage->CreateEvent();
    series.SetCaption("Diaria");
    series.SetTimes(WallTime(QDate(2024, 3, 11), QTime(9, 0)), WallTime(QDate(2024, 3, 11), QTime(9, 30)));
    RecurrenceInfo daily;
    daily.Recurrence = RecurrenceInfo::Daily;
    daily.Start = QDate(2024, 3, 11);
    daily.Count = 5;
    series.SetRecurrence(daily);
    series.SetType(EventType::Pattern);
    series.setValue(SchedulerField::ReminderMinutesBeforeStart, 30);   // kept for when its reminder is on again
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(series));
    SchedulerEvent moved = series;
    moved.ID = 0;
    moved.setValue(SchedulerField::RecurrenceInfo, QVariant());
    moved.SetType(EventType::Exception);
    moved.setValue(SchedulerField::ParentID, series.ID);
    moved.setValue(SchedulerField::RecurrenceIndex, 2);
    moved.SetTimes(WallTime(QDate(2024, 3, 13), QTime(12, 0)), WallTime(QDate(2024, 3, 13), QTime(12, 30)));
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(moved));
    SchedulerEvent meeting = storage->Events()[0];
    meeting.SetOption(EventOption::Reminder, true);
    meeting.setValue(SchedulerField::ReminderMinutesBeforeStart, 15);
    const QDateTime due = WallTime(QDate(2024, 3, 6), QTime(9, 45));
    meeting.setValue(SchedulerField::ReminderDate, due);
    ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(meeting));

    const QString file = dir.filePath("copia.ics");
    Run("ActionExportarICal", file);
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray copy = exported.readAll();
    exported.close();
    ASSERT_TRUE(copy.contains("LAST-MODIFIED:")) << copy.toStdString();
    const auto stored = [&] {
        QStringList rows;
        for (const SchedulerEvent& event : storage->Events())
            rows << QStringLiteral("%1 %2 %3 %4").arg(event.ID).arg(event.Caption(), event.Start().toString("dd HH:mm"),
                                                       event.value(SchedulerField::ReminderDate).toDateTime().toString("dd HH:mm"));
        return rows;
    };
    const QStringList before = stored();

    const auto stamps = [&] {
        QStringList times;
        for (const SchedulerEvent& event : storage->Events()) times << storage->CustomValue(event, "LastModificationTime").toString();
        return times;
    };
    const QStringList stampsBefore = stamps();

    // What the file changes nothing of, or cannot read, is said before what it replaced.
    const QByteArray unreadable = "BEGIN:VEVENT\r\nUID:mala\r\nSUMMARY:Mala\r\nDTSTART:99999999T999999\r\nEND:VEVENT\r\n";
    struct Case { const char* name; const char* fileTime; bool renamed; bool taken; QString said; };
    const Case cases[] = {
        {"the copy as it was exported", nullptr, false, false,
         "Eventos importados: 0 (0 nuevos, 0 actualizados).\n\n"
         "Eventos que ya estaban en la agenda tal como los trae el archivo, sin cambios: 2."},
        {"an older copy", "20000101T000000Z", true, false,
         "Eventos importados: 0 (0 nuevos, 0 actualizados).\n\n"
         "Conservados como están en la agenda, porque se han cambiado después de la copia del archivo:\nReunión\nDiaria"},
        {"a newer copy with an event it cannot read", "20990101T000000Z", true, true,
         "Eventos importados: 2 (0 nuevos, 2 actualizados).\n\n"
         "Algunos eventos del archivo no se pueden leer y no se han importado:\nMala: no se puede leer su inicio.\n\n"
         "Actualizados con la copia del archivo:\nReunión\nDiaria"},
    };
    for (const Case& c : cases) {
        // The file's copy differs from the agenda's in the subject of each event.
        QString changed = QString::fromUtf8(c.renamed ? QByteArray(copy).replace("SUMMARY:", "SUMMARY:Otra ") : copy);
        if (c.fileTime) changed.replace(QRegularExpression("LAST-MODIFIED:[0-9TZ]+"), QString("LAST-MODIFIED:") + c.fileTime);
        if (c.taken) changed.replace("END:VCALENDAR", QString::fromUtf8(unreadable) + "END:VCALENDAR");
        const QByteArray text = changed.toUtf8();
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();
        folder.messages.clear();
        Run("ActionImportarICal", file);
        EXPECT_EQ(Messages(), QStringList{c.said}) << c.name;
        QStringList expected = before;
        if (c.taken)
            for (QString& row : expected) row.replace(" Reunión", " Otra Reunión").replace(" Diaria", " Otra Diaria");
        EXPECT_EQ(stored(), expected) << c.name << ": keys, occurrence and pending reminder stay";
        if (!c.taken) {
            EXPECT_EQ(stamps(), stampsBefore) << c.name << ": nothing written";
        }
        if (c.taken) {
            const SchedulerEvent* first = storage->GetEventByID(meeting.ID);
            ASSERT_NE(first, nullptr);
            const QDateTime fileTime = QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime();
            EXPECT_EQ(WallTimeFromValue(storage->CustomValue(*first, "LastModificationTime")),
                      WallTime(fileTime.date(), fileTime.time()))
                << "the file's time of change, not the import's";
        }
    }
}

}  // namespace

namespace {

// A description of 50 MB and a summary past its column are cut to what the agenda keeps,
// and the import says so, naming the event, the field and what it keeps.
TEST_F(ICalendarCommands, ATextFarBeyondAnyRealOneIsCutAndTheImportSaysSo) {
    const QString file = dir.filePath("enorme.ics");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:grande\r\nSUMMARY:");
    out.write(QByteArray(300, 'S'));
    out.write("\r\nDTSTART:20240307T160000\r\nDTEND:20240307T170000\r\nDESCRIPTION:");
    for (int line = 0; line < 50 * 1024 * 1024 / 66; ++line) out.write((line == 0 ? "" : " ") + QByteArray(63, 'd') + "\r\n");
    out.write("END:VEVENT\r\nEND:VCALENDAR\r\n");
    out.close();
    Run("ActionImportarICal", file);
    ASSERT_EQ(Messages().size(), 1);
    const QString name(255, u'S');
    EXPECT_EQ(Messages()[0], "Eventos importados: 1 (1 nuevos, 0 actualizados).\n\n"
                             "Algunos textos del archivo eran más largos de lo que guarda la agenda y se han recortado:\n" +
                                 name + ": Asunto (se guardan 255 caracteres).\n" + name +
                                 QStringLiteral(": Mensaje (se guardan %1 caracteres).").arg(kLongestText));
    ASSERT_EQ(storage->Events().size(), 2u);
    const qint64 id = storage->Events()[1].ID;
    EXPECT_EQ(main->Connection().scalar(QStringLiteral("SELECT length(Asunto) || ' ' || length(Mensaje) FROM EVENTOS "
                                                       "WHERE ID_EVENTOS = %1").arg(id)).toString(),
              QStringLiteral("255 %1").arg(kLongestText));
}

}  // namespace

// A file of another database, imported here as a person does: each event is planned with the
// contact of this database it names, or with none, and the summary names the events whose
// contact this database does not hold and the attachments it could not keep; an attachment it
// can keep is the event's.
TEST_F(ICalendarCommands, AFileOfAnotherDatabaseLinksOnlyTheContactsItNamesAndKeepsItsAttachments) {
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre, Email) VALUES ('Zacarías Otro', NULL), "
                                           "('María López', 'maria@example.es')"));
    const qint64 maria = main->Connection().scalar("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'María López'").toLongLong();
    const QString file = Written("otra.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VEVENT\r\nUID:cumple\r\nDTSTART;VALUE=DATE:20240423\r\nSUMMARY:Cumpleaños de María López\r\n"
        "X-PLANDORA-CONTACT;X-PLANDORA-UID=\"plandora-de-otra\";X-PLANDORA-EMAIL=\"maria@example.es\":María López\r\n"
        "ATTACH;ENCODING=BASE64;VALUE=BINARY;X-FILENAME=hello.txt:SGVsbG8sIHdvcmxkIQ==\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:visita\r\nDTSTART:20240405T090000Z\r\nSUMMARY:Visita\r\nX-PLANDORA-ID_CONTACTOS:1\r\n"
        "ATTACH;VALUE=BINARY;X-FILENAME=nota.txt:sin base\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    Run("ActionImportarICal", file);
    EXPECT_EQ(Messages(), QStringList{"Eventos importados: 2 (2 nuevos, 0 actualizados).\n\n"
                                      "Algunos adjuntos del archivo no se han podido guardar:\n"
                                      "Visita: nota.txt: su contenido no está en base64.\n\n"
                                      "Algunos eventos del archivo están planificados con un contacto que esta base de datos "
                                      "no tiene; se han importado sin contacto:\n"
                                      "Visita: contacto n.º 1 de otra base de datos"});
    const auto contactOf = [&](const char* caption) {
        return main->Connection().scalar("SELECT ID_CONTACTOS FROM EVENTOS WHERE Asunto = ?", {QString::fromUtf8(caption)});
    };
    EXPECT_EQ(contactOf("Cumpleaños de María López").toLongLong(), maria);
    EXPECT_TRUE(contactOf("Visita").isNull());
    EXPECT_EQ(main->Connection().scalar("SELECT a.Nombre || ':' || a.Archivo FROM EVENTOS_ARCHIVOS a JOIN EVENTOS e ON "
                                        "e.ID_EVENTOS = a.ID_EVENTOS WHERE e.Asunto = 'Cumpleaños de María López'").toString(),
              "hello.txt:Hello, world!");
}
