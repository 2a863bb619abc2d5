// The main window's iCalendar commands: the whole agenda written to an .ics file, and
// an .ics file read into the agenda. Both run with SyncRunning set, so the storage
// rules treat what arrives as notes in plain text.
#include "shell/UnitFormMain.h"

#include "shell/FileDialogs.h"
#include "agenda/UnitBrimScheduler.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"
#include "platform/data/FailureReason.h"
#include "platform/data/FileReplacing.h"
#include "platform/pim/ICalendarImport.h"
#include "platform/scheduler/EventStorage.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProgressDialog>
#include <QStandardPaths>

#include <functional>

namespace {

const QString kICalFilter = QStringLiteral("Archivos iCal (.ics)");

// The user's desktop, or the home folder where there is none.
QString DesktopFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return !desktop.isEmpty() && QDir(desktop).exists() ? desktop : QDir::homePath();
}

// The import's window in front of the main one: it shows after a moment how far the storing
// is, and takes the input meanwhile, so that nothing changes the agenda under the import.
// Its Cancelar stops the import, which keeps nothing of the file.
class ImportProgress {
public:
    ImportProgress(QWidget* owner, const std::function<QString(const QString&)>& translate)
        : translate_(translate), window_(owner) {
        window_.setObjectName(QStringLiteral("FormImportProgress"));
        const QString title = translate(QStringLiteral("Importar archivo iCalendar 2.0"));
        window_.setWindowTitle(title);
        // Wide enough for its title beside the frame's buttons, which the label alone would cut.
        window_.setMinimumWidth(window_.fontMetrics().horizontalAdvance(title) + 160);
        window_.setCancelButtonText(translate(QStringLiteral("Cancelar")));
        window_.setWindowModality(Qt::ApplicationModal);
        window_.setAutoReset(false);
        window_.setAutoClose(false);
        window_.setMinimumDuration(300);   // a small file is taken before it shows
        QObject::connect(&window_, &QProgressDialog::canceled, &window_, [this] {
            window_.setLabelText(translate_(QStringLiteral("Cancelando...")));
            window_.setCancelButton(nullptr);
        });
        qApp->installEventFilter(&inputHeld_);
    }
    ~ImportProgress() { qApp->removeEventFilter(&inputHeld_); }
    ImportProgress(const ImportProgress&) = delete;
    ImportProgress& operator=(const ImportProgress&) = delete;

    ICalendarImportWatch Watch() {
        return {[this](int done, int total) {
                    if (window_.wasCanceled()) return;
                    window_.setLabelText(translate_(total == 0 ? QStringLiteral("Leyendo el archivo iCalendar...")
                                                               : QStringLiteral("Guardando los eventos en la agenda...")));
                    window_.setRange(0, total);
                    window_.setValue(done);
                },
                [this] { return window_.wasCanceled(); }};
    }

private:
    // Before the window shows, no other window takes a key or a click either.
    class InputHeld : public QObject {
    public:
        explicit InputHeld(const QWidget& allowed) : allowed_(allowed) {}

    protected:
        bool eventFilter(QObject* target, QEvent* event) override {
            switch (event->type()) {
            case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::ShortcutOverride:
            case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
            case QEvent::Wheel: {
                // What reaches a window of the screen first passes on to its widget, judged there.
                const auto* widget = qobject_cast<const QWidget*>(target);
                return widget && widget->window() != &allowed_;
            }
            default:
                return false;
            }
        }

    private:
        const QWidget& allowed_;
    };
    std::function<QString(const QString&)> translate_;
    QProgressDialog window_;
    InputHeld inputHeld_{window_};
};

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
    // The UIDs written are kept, so importing this file again updates instead of doubling, and
    // the events' contacts are named by UIDs another database can find them by.
    QString error;
    auto* connection = view->Storage().connection();
    if (!KeepICalendarUids(view->Storage(), error) || (connection && !KeepEventContactUids(*connection, error))) {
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
    } else {
        const ICalendarImportEnd end = [&] {
            ImportProgress progress(this, [this](const QString& text) { return dataModule_.Translate(text); });
            return ImportICalendar(*view, in.readAll(), QTimeZone::systemTimeZone(), progress.Watch(), content,
                                   stored, error);
        }();
        if (end == ICalendarImportEnd::Canceled) return;
        if (end == ICalendarImportEnd::Imported) {
            ShowImportSummary(content, stored);
            return;
        }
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
    if (content.readAsWindows1252)
        detail << dataModule_.Translate(QStringLiteral(
                      "El archivo no está escrito en UTF-8: se ha leído entero como texto de Windows (Europa occidental, 1252)."));
    // What the file did not change comes first: what was kept, left out or cut; then what it replaced.
    section("Conservados como están en la agenda, porque se han cambiado después de la copia del archivo:",
            stored.keptNewer);
    section("Algunos eventos del archivo no se pueden leer y no se han importado:", content.leftOut);
    section("Algunos elementos del archivo no son eventos y no se han importado:", content.notEvents);
    section("Algunos avisos del archivo no caben en la agenda y no se han importado:", content.alarmsNotHeld);
    section("Algunos textos del archivo eran más largos de lo que guarda la agenda y se han recortado:", content.textsCut);
    section("Algunos eventos del archivo tienen adjuntos por dirección, que la agenda no guarda:",
            content.attachmentsByAddress);
    section("Algunos adjuntos del archivo no se han podido guardar:", content.attachmentsNotKept);
    section("Algunos eventos del archivo están planificados con un contacto que esta base de datos no tiene; se han "
            "importado sin contacto:",
            content.contactsNotHeld);
    if (stored.unchanged > 0)
        detail << WithNumbers(dataModule_.Translate(QStringLiteral(
                                  "Eventos que ya estaban en la agenda tal como los trae el archivo, sin cambios: %d.")),
                              {stored.unchanged});
    section("Actualizados con la copia del archivo:", stored.replaced);
    // The import took the file: what it left out is told, not an error.
    ShowMessage(QStringLiteral("Eventos importados: %d (%d nuevos, %d actualizados)."), detail.join(QStringLiteral("\n\n")),
                MessageKind::Information, false,
                {stored.added + qint64(stored.replaced.size()), stored.added, qint64(stored.replaced.size())});
}
