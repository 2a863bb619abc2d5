// The main window's iCalendar commands: the whole agenda written to an .ics file, and
// an .ics file read into the agenda. Both run with SyncRunning set, so the storage
// rules treat what arrives as notes in plain text.
#include "shell/UnitFormMain.h"

#include "shell/FileDialogs.h"
#include "agenda/UnitBrimScheduler.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/FailureReason.h"
#include "platform/data/FileReplacing.h"
#include "platform/pim/ICalendar.h"
#include "platform/scheduler/EventStorage.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

const QString kICalFilter = QStringLiteral("Archivos iCal (.ics)");

// The user's desktop, or the home folder where there is none.
QString DesktopFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return !desktop.isEmpty() && QDir(desktop).exists() ? desktop : QDir::homePath();
}

}  // namespace

TFormMain::SyncRunningGuard::SyncRunningGuard(TFormMain& form) : form_(form) { form_.SyncRunning = true; }
TFormMain::SyncRunningGuard::~SyncRunningGuard() { form_.SyncRunning = false; }

EventStorageView* TFormMain::AgendaStorage() const {
    return FormScheduler ? FormScheduler->cxSchedulerDBStorage1 : nullptr;
}

QString TFormMain::ICalFilter() const { return dataModule_.Translate(kICalFilter) + QStringLiteral(" (*.ics)"); }

void TFormMain::ActionExportarICalExecute() {
    const QString proposed = DesktopFolder() + u'/' + environment_.today().toString(QStringLiteral("dd-MM-yyyy")) +
                             QStringLiteral(".ics");
    const QString file = AskSaveFileNameOfKind(this, dataModule_.Translate(QStringLiteral("Exportar a iCalendar 2.0")),
                                               proposed, ICalFilter(), QStringLiteral("ics"));
    if (file.isEmpty()) return;
    SyncRunningGuard running(*this);
    EventStorageView* view = AgendaStorage();
    if (!view) return;
    // The UIDs written are kept, so importing this file again updates instead of doubling.
    QString error;
    if (!KeepICalendarUids(view->Storage(), error)) {
        ShowMessage(QStringLiteral("No se pudo exportar el calendario."), FailureDetail(error), MessageKind::Error, false);
        return;
    }
    const std::vector<const SchedulerEvent*> events = AgendaEventsToExport(view->Storage());
    const QByteArray text =
        WriteICalendar(view->Storage(), events, QTimeZone::systemTimeZone(), QDateTime::currentDateTimeUtc());
    if (!WriteFileReplacing(file, text, error)) {
        ShowFileNotWritten(file, error);
        return;
    }
    ShowMessage(QStringLiteral("Eventos exportados: %d. Archivo:"), QDir::toNativeSeparators(file),
                MessageKind::Information, false, {qint64(events.size())});
}

void TFormMain::ActionImportarICalExecute() {
    const QString file = ::AskOpenFileName(this, dataModule_.Translate(QStringLiteral("Importar archivo iCalendar 2.0")),
                                           ICalFilter(), DesktopFolder());
    if (file.isEmpty()) return;
    SyncRunningGuard running(*this);
    EventStorageView* view = AgendaStorage();
    if (!view) return;
    QFile in(file);
    QString error;
    ICalendarContent content;
    ICalendarStored stored;
    if (!in.open(QIODevice::ReadOnly)) {
        error = FailureDetail(in.errorString());
    } else if (in.size() > kMaxICalendarBytes) {
        error = QStringLiteral("%1 MiB > %2 MiB").arg(in.size() >> 20).arg(kMaxICalendarBytes >> 20);
    } else if (ReadICalendar(in.readAll(), view->Storage(), QTimeZone::systemTimeZone(), content, error) &&
               StoreICalendarEvents(*view, content.events, error, &stored)) {
        ShowImportSummary(content, stored);
        return;
    }
    ShowMessage(QStringLiteral("No se pudo importar el archivo iCalendar."), error, MessageKind::Error, false);
}

// One message for the whole file: how many events it took, then by name what it kept because
// the agenda's copy is newer, what it left out and why, what it cut, how many it found as the
// agenda holds them, and what it replaced.
void TFormMain::ShowImportSummary(const ICalendarContent& content, const ICalendarStored& stored) {
    QStringList detail;
    const auto section = [&](const char* heading, const QStringList& items) {
        if (!items.isEmpty()) detail << dataModule_.Translate(QString::fromUtf8(heading)) + u'\n' + items.join(u'\n');
    };
    const auto count = [&](const char* heading, int number) {
        if (number > 0) section(heading, {QString::number(number)});
    };
    // What the file did not change comes first: what was kept, left out or cut; then what it replaced.
    section("Conservados como están en la agenda, porque se han cambiado después de la copia del archivo:",
            stored.keptNewer);
    section("Algunos eventos del archivo no se pueden leer y no se han importado:", content.leftOut);
    count("Algunos elementos del archivo no son eventos y no se han importado:", content.skippedComponents);
    count("Algunos avisos del archivo no caben en la agenda y no se han importado:", content.unheldAlarms);
    section("Algunos textos del archivo eran más largos de lo que guarda la agenda y se han recortado:", content.textsCut);
    section("Algunos eventos del archivo tienen adjuntos por dirección, que la agenda no guarda:",
            content.attachmentsByAddress);
    count("Ya estaban en la agenda tal como los trae el archivo, sin cambios:", stored.unchanged);
    section("Actualizados con la copia del archivo:", stored.replaced);
    const bool allTaken = content.leftOut.isEmpty() && content.skippedComponents == 0 && content.unheldAlarms == 0;
    ShowMessage(QStringLiteral("Eventos importados: %d (%d nuevos, %d actualizados)."), detail.join(QStringLiteral("\n\n")),
                allTaken ? MessageKind::Information : MessageKind::Error, false,
                {stored.added + qint64(stored.replaced.size()), stored.added, qint64(stored.replaced.size())});
}
