// The main window's synchronisation commands for events and contacts. Microsoft
// Outlook's place is taken by the stores of cfg.ini's [Sync] section: a CalDAV calendar
// and CardDAV address book (Backend=dav), or a folder of .ics and .vcf items, by default
// "sync" in the data folder. The captions keep their Outlook names.
#include "shell/UnitFormMain.h"

#include "agenda/BirthdayEvents.h"
#include "agenda/SchedulerTextsES.h"
#include "agenda/UnitBrimScheduler.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "sync/SyncSummary.h"
#include "sync/UnitFormSyncSetup.h"
#include "platform/data/IniFile.h"
#include "platform/pim/CalendarStore.h"
#include "platform/pim/ContactSync.h"
#include "platform/pim/DavStore.h"
#include "platform/pim/EventSync.h"
#include "platform/richtext/RtfReader.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/shell/ProgressWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QProgressDialog>

namespace {

// A failure the set-up can put right: a store it could not make of [Sync], or a server
// (an address, user or password that changed) rather than this computer's disk.
bool SetUpMayMend(const CalendarStore* store) { return !store || dynamic_cast<const DavStore*>(store); }

// A run's window: how far it is, in the status bar too, and a Cancelar (Escape, the close
// box) that ends the store's requests at once. The window paints and answers all along:
// between items, and while a server is waited for.
class SyncRunWindow {
public:
    SyncRunWindow(TFormMain& main, CalendarStore& store, const char* command,
                  std::function<QString(const QString&)> translate)
        : main_(main), translate_(std::move(translate)) {
        auto* server = dynamic_cast<DavStore*>(&store);
        if (server) server->SetWaitTakesInput(true);
        // The previous run's counts give way at once.
        const QString text = server ? translate_(QStringLiteral("Conectando con el servidor %1..."))
                                          .arg(server->Collection().toDisplayString(QUrl::RemoveUserInfo))
                                    : QString();
        main_.StatusPanel(0)->setText(text);
        dialog_ = ShowProgressWindow(&main_, QStringLiteral("FormSyncProgress"),
                                     main_.Action(QString::fromLatin1(command))->text().remove(u'&'), text,
                                     translate_(QStringLiteral("Cancelar")));
        // Cancelar and the close box cancel; Escape rejects the window.
        const auto cancel = [this, &store] {
            cancelled_ = true;
            store.Cancel();
        };
        QObject::connect(dialog_.get(), &QProgressDialog::canceled, cancel);
        QObject::connect(dialog_.get(), &QDialog::rejected, cancel);
    }

    void Report(int done, int total) {
        done_ = done;
        total_ = total;
        main_.OutlookSyncProgress(done, total);
        dialog_->setLabelText(main_.StatusPanel(0)->text());
        if (dialog_->maximum() != total) dialog_->setRange(0, total);
        dialog_->setValue(done);
        QCoreApplication::processEvents();
    }

    // Where a cancelled run stopped; empty when it was not cancelled.
    QString Stopped() const {
        if (!cancelled_) return {};
        if (total_ == 0) return translate_(QStringLiteral("Cancelado."));
        return translate_(QStringLiteral("Se ha cancelado en el elemento %1 de %2.")).arg(done_).arg(total_);
    }

private:
    TFormMain& main_;
    std::function<QString(const QString&)> translate_;
    std::unique_ptr<QProgressDialog> dialog_;
    int done_ = 0;
    int total_ = 0;
    bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<CalendarStore> TFormMain::SyncStore(const QString& suffix, QString& error) {
    const QString section = QStringLiteral("Sync");
    const QString backend = settings_->readString(section, QStringLiteral("Backend"), QStringLiteral("folder"));
    if (backend.compare(QLatin1String("dav"), Qt::CaseInsensitive) == 0) {
        const bool calendar = suffix == QLatin1String(".ics");
        const QString key = calendar ? QStringLiteral("CalendarUrl") : QStringLiteral("ContactsUrl");
        const QUrl url(settings_->readString(section, key, QString()));
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
            error = QStringLiteral("[Sync] %1=%2").arg(key, url.toString());
            return nullptr;
        }
        return std::make_unique<DavStore>(calendar ? DavStore::Kind::Calendar : DavStore::Kind::Contacts, url,
                                          settings_->readString(section, QStringLiteral("User"), QString()),
                                          settings_->readString(section, QStringLiteral("Password"), QString()),
                                          settings_->readInteger(section, QStringLiteral("Timeout"), 30));
    }
    if (backend.compare(QLatin1String("folder"), Qt::CaseInsensitive) != 0) {
        error = QStringLiteral("[Sync] Backend=%1").arg(backend);
        return nullptr;
    }
    QString folder = settings_->readString(section, QStringLiteral("Folder"), QString());
    if (folder.isEmpty()) folder = QDir(DataPath).filePath(QStringLiteral("sync"));
    return std::make_unique<FolderCalendarStore>(folder, suffix);
}

// A store set up by hand in cfg.ini, or now through the set-up window; false when the user
// gives up.
bool TFormMain::SyncStoreSetUp() { return settings_->sectionExists(QStringLiteral("Sync")) || OpenSyncSetup(); }

bool TFormMain::OpenSyncSetup() {
    TFormSyncSetup window(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this, *settings_,
                          startFile(QStringLiteral("cfg.ini")), QDir(DataPath).filePath(QStringLiteral("sync")),
                          [this](const QString& text) { return dataModule_.Translate(text); });
    TranslateForm(&window);
    return window.exec() == QDialog::Accepted;
}

void TFormMain::OutlookSyncProgress(int done, int total) {
    StatusPanel(0)->setText(dataModule_.Translate(QStringLiteral("Sincronizado %1 de %2")).arg(done).arg(total));
}

// The item's plain message replaces the rich notes only when it says something else.
void TFormMain::OutlookAppointmentToEvent(SchedulerEvent& event) {
    EventStorageView* view = AgendaStorage();
    if (!view) return;
    const QString rich = view->Storage().CustomValue(event, QStringLiteral("MensajeTXT")).toString();
    const QString message = event.value(SchedulerField::Message).toString();
    if (NormalisedText(rtf::RtfReader::plainText(rich)) != NormalisedText(message))
        view->Storage().SetCustomValue(event, QStringLiteral("MensajeTXT"), message);
}

void TFormMain::RunEventSync(bool import) {
    EventStorageView* view = AgendaStorage();
    if (!view || !SyncStoreSetUp()) return;
    QString error;
    const std::unique_ptr<CalendarStore> store = SyncStore(QStringLiteral(".ics"), error);
    const auto translate = [this](const QString& text) { return dataModule_.Translate(text); };
    EventSyncOutcome outcome;
    bool ok = store != nullptr;
    QString stopped;
    if (ok) {
        SyncRunWindow window(*this, *store, import ? "ActionSincronizarBrimconO" : "ActionSincronizarOconBrim", translate);
        EventSyncOptions options;
        options.wording = CurrentSchedulerWording();
        options.progress = [&window](int done, int total) { window.Report(done, total); };
        if (import) options.converted = [this](SchedulerEvent& event) { OutlookAppointmentToEvent(event); };
        options.sameHere = [this, view, captions = BirthdayCaptionsHere()](SchedulerEvent& read) {
            return BirthdayEventOfItem(view->Storage(), Connection(), captions, read);
        };
        view->Storage().BeginUpdate();
        ok = import ? ImportEvents(*view, *store, options, outcome, error)
                    : ExportEvents(*view, *store, options, outcome, error);
        view->Storage().EndUpdate();
        stopped = window.Stopped();
    }
    ShowSyncSummary(ok ? (import ? "Importación del otro calendario terminada." : "Exportación al otro calendario terminada.")
                       : nullptr,
                    stopped.isEmpty() ? error : stopped, EventSyncSummary(import, outcome, translate),
                    stopped.isEmpty() && SetUpMayMend(store.get()));
}

// How the run ended (`finished`, or the failure with its reason), then what went across
// before; the status bar keeps what went across once the message is read. A failure the
// set-up may mend offers it, with a changed address or password to type.
void TFormMain::ShowSyncSummary(const char* finished, const QString& failure, const SyncSummary& summary,
                                bool offerSetUp) {
    const QString ended = finished ? dataModule_.Translate(QString::fromUtf8(finished))
                                   : dataModule_.Translate(QStringLiteral("La sincronización no se ha completado.")) +
                                         QStringLiteral("\n\n") + failure;
    // Set first: while the message is read, the bar must not still show the last progress.
    StatusPanel(0)->setText(summary.counts);
    if (finished || !offerSetUp) {
        ShowMessageDlg(summary.message(ended), finished ? MsgKind::Information : MsgKind::Error, MsgButtons::Ok);
        return;
    }
    const QString question = dataModule_.Translate(
        QStringLiteral("¿Desea revisar la configuración de la sincronización (dirección, usuario y contraseña)? También "
                       "se abre desde Configuración..., pestaña Sistema, «Sincronización...»."));
    if (ShowMessageDlg(summary.message(ended) + QStringLiteral("\n\n") + question, MsgKind::Error, MsgButtons::YesNo) == mrYes)
        OpenSyncSetup();
}

void TFormMain::ActionSincronizarBrimconOExecute() { RunEventSync(true); }

void TFormMain::ActionSincronizarOconBrimExecute() { RunEventSync(false); }

void TFormMain::ActionSincronizarExecute() {
    if (AnyWindowOpen()) {
        ShowMessage(QStringLiteral("Debe cerrar todas las ventanas antes de proceder."), {}, MessageKind::Error, false);
        return;
    }
    SyncRunningGuard running(*this);
    RunEventSync(true);
}

void TFormMain::ActionSincronizarContactosOutlookExecute() {
    if (AnyWindowOpen()) {
        ShowMessage(QStringLiteral("Debe cerrar todas las ventanas antes de proceder."), {}, MessageKind::Error, false);
        return;
    }
    SyncRunningGuard running(*this);
    if (!SyncStoreSetUp()) return;
    QString sql = settings_->readString(QStringLiteral("Server"), QStringLiteral("SyncContactsSQL"), QString());
    if (sql.isEmpty()) sql = QStringLiteral("SELECT * FROM CONTACTOS WHERE ParentID Is NULL");
    QString error;
    std::unique_ptr<ContactStore> store = SyncStore(QStringLiteral(".vcf"), error);
    const auto translate = [this](const QString& text) { return dataModule_.Translate(text); };
    ContactSyncOutcome outcome;
    bool ok = store != nullptr;
    QString stopped;
    if (ok) {
        SyncRunWindow window(*this, *store, "ActionSincronizarContactosOutlook", translate);
        ok = brimSyncContactData(Connection(), sql, *store, false,
                                 [&window](int done, int total, bool&) { window.Report(done, total); }, error, &outcome);
        stopped = window.Stopped();
    }
    ShowSyncSummary(ok ? "Sincronización de contactos terminada." : nullptr, stopped.isEmpty() ? error : stopped,
                    ContactSyncSummary(outcome, translate), stopped.isEmpty() && SetUpMayMend(store.get()));
    if (!outcome.partlyTaken.isEmpty())
        ShowMessage(QStringLiteral("Algunos contactos se han tomado sin estos datos, que no se pueden leer:"),
                    outcome.partlyTaken.join(u'\n'), MessageKind::Information, false);
}
