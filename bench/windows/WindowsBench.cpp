// The program started on generated data (--contacts=N, --events=M: contacts with names,
// companies, towns and birthdays; events over two years, a third recurring, each with its
// reminder as the program writes it, so that thousands are due at the start), offscreen.
// Timed from the command, key or click, as the user gives it, to what the user waits for:
// the contacts list's first rows painted; the rows of "Villarejo" typed key by key in
// "Filtrar:" (3 contacts) painted, from the last key, and the longest any key waited for rows
// that answer it ("each key"); every row back after the filter is cleared; the rows sorted
// by a click on "Nombre", "Ciudad", "CP" and "Teléfono"; keys typed into the list sorted by
// the column they are typed in ("Sergio Mo" by "Nombre", a number by "Teléfono"), from the last
// key to the row found, with the stall over every key; the list read whole; "Villarejo"
// typed fast from the first rows shown, while the rest is read; a row clicked while the list,
// remembered sorted by "Ciudad", is read, and whether it is still the record highlighted
// once every row is read and sorted; the event editor opened on an event;
// the agenda ("Calendario") and the task list ("Eventos y tareas") painted, the agenda also
// after another user changed an event; the note editor ("Agregar una nota") and the e-mail
// composer ("Enviar un e-mail") painted with their contact lists filled, and the contacts of a
// name typed, or a whole name pasted, in the note editor's contact box; the rows of a name searched with "Buscar..." in the
// contacts list, for a family of three and for a surname a sixth of the contacts bear; Eliminar of the contact class a
// fifth of the contacts hold, to its refusal, and Crear of a class, to its number proposed; and every window closed with the contacts
// list, the agenda and the task list open. Each step also gives the longest the event loop was held
// while it ran (stall_ms, from a timer that notes how late it fires), taken until the list
// has every row where the step reads them. The start, with its reminders due, and the
// first opening of the agenda and of the contacts list, which may pay what later openings
// do not, are timed once, on lines of their own, where a median cannot hide them. Against
// a bare QSqlQueryModel fetching every contact into a QTableView in the same run, and the
// empty database with --contacts=0 --events=0. Run it once per size, e.g.
// --contacts=100000 --events=30000 and ten times that: --figures=FILE keeps each run's
// medians there and prints the growth from the run a tenth the size. --mariadb runs the same
// steps on a MariaDB server the benchmark starts on loopback, its data written through the
// same statements, the bare model reading the same server, which keeps its tables' pages
// in memory as a server holding that much data would; --server-cores=4,5 runs the server on
// those processors, as an office's server runs on a machine of its own. Last, the resident
// memory through ten cycles of opening, sorting, refreshing and closing the contacts list
// beside the agenda (--benchmark_filter='^$' prints it alone).
#include "shell/StartUp.h"
#include "platform/shell/ProgramHeap.h"
#include "platform/shell/SessionBus.h"
#include "platform/web/WebEngineSetup.h"
#include "shell/UnitFormMain.h"
#include "agenda/UnitBrimScheduler.h"
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridFilter.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/GridView.h"
#include "platform/editors/DataEditor.h"
#include "platform/scheduler/SchedulerControl.h"
#include "records/UnitFormGenericQuery.h"
#include "records/UnitTBrimDBFormList.h"
#include "shell/MessageDlg.h"
#include "notes/UnitFormArticulos.h"
#include "mail/ComposerCreator.h"
#include "mail/ComposerEmbedding.h"
#include "mail/SmtpSendRoutine.h"
#include "contacts/ContactLookup.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "mail/UnitHTMLMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <optional>

#include "peers/PlandoraOnMariaDb.h"

#include "../AgendaEvents.h"
#include "../BareQueryModel.h"
#include "../MedianOfThree.h"
#include "../RatioReporter.h"
#include "../EventWait.h"
#include "../StallProbe.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

int contacts = 100000;
int events = 30000;
bool onServer = false;
QString figuresFile;
QString databaseFile;
std::unique_ptr<MariaDbServer> server;
std::vector<int> serverCores;   // empty: the benchmark's own
int garcias = 0;   // the contacts with "García" in their name, as Install writes them

// The connection string cfg.ini names, and a connection of the benchmark's own to it.
QString ServerConnectionString() { return server->connectionString(QStringLiteral("plandora")); }

bool OpenData(Connection& db) {
    return onServer ? db.open(ServerConnectionString()) : db.openSqliteFile(databaseFile);
}

// A server given a million contacts is given the memory to keep their pages: with the
// tests' small pool, every scan would read them again and time the disk, not the program.
const QString kServerBufferPool = QStringLiteral("1G");

// What the server's tables take, in MB, for the heading: the pool must hold it.
QString ServerDataSize() {
    const ProgramResult size = server->client(QStringLiteral("plandora"),
        QStringLiteral("SELECT ROUND(SUM(data_length + index_length) / 1048576) FROM information_schema.tables"
                       " WHERE table_schema = 'plandora'"));
    return size.exitCode == 0 ? size.out.trimmed() : QStringLiteral("?");
}

QString ServerCoresSaid() {
    QStringList cores;
    for (const int core : serverCores)
        cores << QString::number(core);
    return cores.isEmpty() ? QString() : QStringLiteral(", on processors %1 of its own").arg(cores.join(u','));
}

bool StartServer() {
    QString error;
    server = std::make_unique<MariaDbServer>();
    server->bufferPoolSize = kServerBufferPool;
    server->cores = serverCores;
    if (server->start() && CreatePlandoraDatabase(*server, QStringLiteral("plandora"), error)) return true;
    std::fprintf(stderr, "MariaDB: %s %s\n", qPrintable(server->error()), qPrintable(error));
    return false;
}

constexpr const char* kGivenNames[] = {"Ana", "Luis", "Marta", "Jorge", "Lucía", "Pablo", "Elena", "Sergio", "Nuria", "Iñigo"};
constexpr const char* kSurnames[] = {"García", "López", "Martín", "Sánchez", "Pérez", "Gómez", "Ruiz", "Díaz", "Moreno", "Álvarez", "Muñoz"};
constexpr const char* kTowns[] = {"Zaragoza", "Álava", "Huesca", "Teruel", "Logroño", "Soria", "Lleida", "Pamplona"};
constexpr const char* kCompanies[] = {"Talleres", "Construcciones", "Asesoría", "Distribuciones", "Transportes", "Gestoría"};

// The shipped files in a start folder that is also the data folder, with today's copy made.
bool Install(const QString& folder) {
    const QString built = QStringLiteral(PLANDORA_BINARY_DIR "/db/");
    for (const char* file : {"Version.mdb", "DB.mdb", "idioma.mdb"})
        if (!QFile::copy(built + file, QDir(folder).filePath(file))) return false;
    QFile::copy(QStringLiteral(PLANDORA_SOURCE_DIR "/app/skins/Azul.qss"), QDir(folder).filePath("Azul.qss"));
    databaseFile = QDir(folder).filePath("DB.mdb");
    Connection db;
    if ((onServer && !StartServer()) || !OpenData(db) || !db.beginTransaction()) return false;
    for (int i = 0; i < contacts; ++i) {
        // Three contacts, spread over the table, are the Villarejo family.
        const bool villarejo = i % (contacts / 3 + 1) == contacts / 7 % (contacts / 3 + 1);
        const QString name = QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(kGivenNames[i % 10]),
            QString::fromUtf8(kSurnames[(i / 10) % 11]), villarejo ? QStringLiteral("Villarejo") : QString::fromUtf8(kSurnames[(i / 7) % 11]));
        garcias += name.contains(QStringLiteral("García"));
        if (!db.execute("INSERT INTO CONTACTOS (Nombre, NombreComercial, Ciudad, CodigoPostal, Email, Telefono, Nacimiento, "
                        "ID_CONTACTOS_TIPOS) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        {name, QStringLiteral("%1 %2").arg(QString::fromUtf8(kCompanies[i % 6])).arg(i % 977),
                         QString::fromUtf8(kTowns[i % 8]), QString::number(50000 + i * 7919 % 3000),
                         QStringLiteral("c%1@example.com").arg(i),
                         QStringLiteral("976%1").arg(i % 1000000, 6, 10, QLatin1Char('0')),
                         QDate(1950 + i % 50, 1 + i % 12, 1 + i % 28).toString("yyyy-MM-dd 00:00:00"), 1 + i % 5}))
            return false;
    }
    // Mail goes through the program's own composer, which the send command opens.
    if (!QFile::copy(QStringLiteral(BRIMUTIL_PATH), QDir(folder).filePath("libBrimUtil.so")) ||
        !db.execute(QStringLiteral("UPDATE CONFIGURACION SET SMTPNativo = 0")))
        return false;
    const char* reminders = onServer ? "Comienzo - INTERVAL 15 MINUTE" : "strftime('%Y-%m-%d %H:%M:%S', Comienzo, '-15 minutes')";
    if (!db.commit() || !Store(db, Generate(events, 3)) ||
        !db.execute(QStringLiteral("UPDATE EVENTOS SET Opciones = 6, AvisoMinutos = 15, AvisoFecha = %1").arg(reminders)))
        return false;
    db.close();
    QFile::copy(databaseFile, QDir(folder).filePath("last.mdb"));
    QFile cfg(QDir(folder).filePath("cfg.ini"));
    if (!cfg.open(QIODevice::WriteOnly)) return false;
    const QByteArray database = onServer ? "Type=MYSQL\r\nConnectionString=" + ServerConnectionString().toUtf8()
                                         : "Type=SQLITE\r\nConnectionString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=DB.mdb";
    cfg.write("[Server]\r\n" + database + "\r\nIdiom=Español\r\nLook=Azul\r\n[Directory]\r\nPath=" + folder.toUtf8() + "\r\n");
    return true;
}

// Events are handled until `done` holds (a minute at most, unless told).
template <typename Done>
bool Until(Done done, qint64 atMostMs = 60000) {
    return WaitUntil(done, atMostMs);
}

QWidget* Opened(const char* command) {
    FormMain->Action(QString::fromLatin1(command))->trigger();
    QMdiSubWindow* active = FormMain->MdiArea()->activeSubWindow();
    return active ? active->widget() : nullptr;
}

void CloseAll() {
    FormMain->Action(QStringLiteral("ActionCerrarVentanas"))->trigger();
    // Outside an event loop the closed windows are deleted only when asked: left over, every
    // later command would work among them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool Painted(QWidget* widget) {
    QCoreApplication::processEvents();
    return !widget->grab().isNull();
}

StallProbe* probe = nullptr;


// A key as the window system delivers it: queued, handled by the event loop.
void PostKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

void PostText(QWidget* widget, const QString& text) {
    for (const QChar c : text) PostKey(widget, c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

void PostClick(QWidget* widget, QPoint at) {
    const QPointF local(at), global(widget->mapToGlobal(at));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

// The contacts list opened with every row read and in its order, and no filter, untimed: a
// step timed while the list still sorted would time the sort too.
TBrimDBFormList* OpenedContacts(benchmark::State& state) {
    auto* list = qobject_cast<TBrimDBFormList*>(Opened("ActionListClientes"));
    auto* filter = list ? list->findChild<QLineEdit*>(QStringLiteral("cxGrid1FilterBox")) : nullptr;
    if (!filter) {
        state.SkipWithError("no contacts list");
        return nullptr;
    }
    filter->clear();   // the last run's filter comes back with the window's layout
    Until([&] {
        return list->QueryMaster->isFullyLoaded() && list->cxGrid1DBTableView1->Model()->IsArranged() &&
               list->cxGrid1DBTableView1->model()->rowCount() == contacts;
    });
    return list;
}

bool Shows(TBrimDBFormList* list, const std::function<bool(QAbstractItemModel&)>& rows, benchmark::State& state) {
    if (Until([&] { return rows(*list->cxGrid1DBTableView1->model()); }) && Painted(list->cxGrid1DBTableView1->viewport()))
        return true;
    static std::string error;
    error = QStringLiteral("%1 rows").arg(list->cxGrid1DBTableView1->model()->rowCount()).toStdString();
    state.SkipWithError(error.c_str());
    return false;
}

// The longest stall of a repetition's iterations, reported with it.
struct LongestStall {
    explicit LongestStall(benchmark::State& s) : state(s) {}
    ~LongestStall() { state.counters["stall_ms"] = longest; }
    void start() { probe->start(); }
    void stop() { longest = std::max(longest, probe->stop()); }
    benchmark::State& state;
    double longest = 0;
};

// Opening the list: timed to its first rows painted; the stall until every row is in.
void BM_Contacts_FirstRows(benchmark::State& state) {
    LongestStall stall(state);
    for (auto _ : state) {
        stall.start();
        auto* list = qobject_cast<TBrimDBFormList*>(Opened("ActionListClientes"));
        if (!list || !Until([&] { return contacts == 0 || list->cxGrid1DBTableView1->model()->rowCount() > 0; }) ||
            !Painted(list->cxGrid1DBTableView1->viewport()))
            state.SkipWithError("no rows");
        state.PauseTiming();
        if (list) Until([&] { return list->QueryMaster->isFullyLoaded(); });
        stall.stop();
        CloseAll();
        state.ResumeTiming();
    }
}

// A step on the contacts list, opened untimed with every row read: `prepare`, untimed, then
// `act`, timed until `shown` holds over the rows and they are painted; `after`, untimed.
void ContactsStep(benchmark::State& state, LongestStall& stall, const std::function<void(TBrimDBFormList&)>& prepare,
                  const std::function<void(TBrimDBFormList&)>& act, const std::function<bool(QAbstractItemModel&)>& shown,
                  const std::function<void(TBrimDBFormList&)>& after = {}) {
    for (auto _ : state) {
        state.PauseTiming();
        TBrimDBFormList* list = OpenedContacts(state);
        if (!list) break;
        prepare(*list);
        stall.start();
        state.ResumeTiming();
        act(*list);
        if (!Shows(list, shown, state)) break;
        state.PauseTiming();
        stall.stop();
        if (after) after(*list);
        CloseAll();
        state.ResumeTiming();
    }
}

QLineEdit* FilterBox(TBrimDBFormList& list) { return list.findChild<QLineEdit*>(QStringLiteral("cxGrid1FilterBox")); }

// The longest from a key typed in the filter to rows that answer it: the rows of its text,
// or of a longer one typed since, in the list.
class SlowestKey {
public:
    SlowestKey(benchmark::State& state, TBrimDBFormList& list) : state_(state), model_(*list.cxGrid1DBTableView1->Model()) {
        answered_ = QObject::connect(&model_, &DatasetModel::Reloaded, [this] {
            if (!model_.IsArranged()) return;
            for (; keysAnswered_ < std::min(keyTimes_.size(), size_t(model_.FilterText().size())); ++keysAnswered_)
                slowest_ = std::max(slowest_, double(clock_.nsecsElapsed() - keyTimes_[keysAnswered_]) / 1e6);
        });
        clock_.start();
    }
    ~SlowestKey() {
        QObject::disconnect(answered_);
        state_.counters["slowest_key_ms"] = std::max(state_.counters["slowest_key_ms"].value, slowest_);
    }
    void typed() { keyTimes_.push_back(clock_.nsecsElapsed()); }

private:
    benchmark::State& state_;
    DatasetModel& model_;
    QMetaObject::Connection answered_;
    QElapsedTimer clock_;
    std::vector<qint64> keyTimes_;
    size_t keysAnswered_ = 0;
    double slowest_ = 0;
};

// "Villarejo" typed a key every `paceMs`: timed from the last key to its three rows painted;
// also the longest any key waited for rows that answer it.
void TypeTheFilter(benchmark::State& state, int paceMs) {
    LongestStall stall(state);
    const QString typed = QStringLiteral("Villarejo");
    std::optional<SlowestKey> keys;
    ContactsStep(
        state, stall, [&](TBrimDBFormList& list) { keys.emplace(state, list); },
        [&](TBrimDBFormList& list) {
            state.PauseTiming();
            for (const QChar c : typed.chopped(1)) {
                keys->typed();
                PostText(FilterBox(list), QString(c));
                Settle(paceMs);
            }
            state.ResumeTiming();
            keys->typed();
            PostText(FilterBox(list), typed.right(1));
        },
        [](QAbstractItemModel& rows) { return rows.rowCount() == (contacts > 0 ? 3 : 0); },
        [&](TBrimDBFormList&) { keys.reset(); });
}

// At ten keys a second, the first keys' rows are narrowed before the last.
void BM_Contacts_Filter(benchmark::State& state) { TypeTheFilter(state, 100); }

// As fast as a user who knows the name types it.
void BM_Contacts_FilterFast(benchmark::State& state) { TypeTheFilter(state, 30); }

// "Villarejo" pasted into "Filtrar:": timed from Ctrl+V to its three rows painted.
void BM_Contacts_FilterPasted(benchmark::State& state) {
    LongestStall stall(state);
    ContactsStep(
        state, stall, [](TBrimDBFormList&) { QGuiApplication::clipboard()->setText(QStringLiteral("Villarejo")); },
        [](TBrimDBFormList& list) { PostKey(FilterBox(list), Qt::Key_V, Qt::ControlModifier); },
        [](QAbstractItemModel& rows) { return rows.rowCount() == (contacts > 0 ? 3 : 0); });
}

// The filter's text selected and erased: timed to every row shown again.
void BM_Contacts_ClearFilter(benchmark::State& state) {
    LongestStall stall(state);
    ContactsStep(
        state, stall,
        [](TBrimDBFormList& list) {
            FilterBox(list)->setText(QStringLiteral("Villarejo"));
            Until([&] { return list.cxGrid1DBTableView1->model()->rowCount() == (contacts > 0 ? 3 : 0); });
        },
        [](TBrimDBFormList& list) {
            PostKey(FilterBox(list), Qt::Key_A, Qt::ControlModifier);
            PostKey(FilterBox(list), Qt::Key_Backspace);
        },
        [](QAbstractItemModel& rows) { return rows.rowCount() == contacts; });
}

int ColumnOf(TBrimDBFormList& list, const char* field) {
    const Field* found = list.QueryMaster->findField(QString::fromLatin1(field));
    return found ? found->index() : 0;
}

void ClickHeader(TBrimDBFormList& list, int column) {
    QHeaderView* header = list.cxGrid1DBTableView1->horizontalHeader();
    PostClick(header->viewport(), QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                         header->height() / 2));
}

// The list unsorted again, so that the other steps open it as before.
void Unsort(TBrimDBFormList& list) {
    list.cxGrid1DBTableView1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    list.cxGrid1DBTableView1->Model()->sort(-1, Qt::AscendingOrder);
}

// Keys typed into the list itself, a key every 30 ms, with the top cell of `field` clicked,
// as a user looks for a row in the order the list shows: timed from the last key to the row
// that begins with the keys highlighted and painted; the stall over every key; `found` is 1
// when that row is highlighted.
void ListKeys(benchmark::State& state, const char* field, const QString& typed, bool sortedByField) {
    LongestStall stall(state);
    double found = 1;
    for (auto _ : state) {
        state.PauseTiming();
        TBrimDBFormList* list = OpenedContacts(state);
        if (!list) break;
        GridView* grid = list->cxGrid1DBTableView1;
        const int column = ColumnOf(*list, field);
        grid->scrollTo(grid->model()->index(0, column));
        QCoreApplication::processEvents();
        if (sortedByField) {
            ClickHeader(*list, column);
            Until([&] { return grid->Model()->SortColumn() == column && grid->Model()->IsArranged(); });
        }
        const QModelIndex top = grid->model()->index(0, column);
        grid->scrollTo(top);
        QCoreApplication::processEvents();
        PostClick(grid->viewport(), grid->visualRect(top).center());
        Settle(100);
        stall.start();
        for (const QChar c : typed.chopped(1)) {
            PostText(grid, QString(c));
            Settle(30);
        }
        state.ResumeTiming();
        PostText(grid, typed.right(1));
        const auto landed = [&] {
            const QModelIndex current = grid->currentIndex();
            return current.column() == column && current.data().toString().startsWith(typed, Qt::CaseInsensitive);
        };
        if (!Until(landed, 10000) || !Painted(grid->viewport())) found = 0;
        state.PauseTiming();
        stall.stop();
        if (sortedByField) Unsort(*list);
        CloseAll();
        state.ResumeTiming();
    }
    state.counters["found"] = found;
}

// Ten keys into "Email", the rows sorted by their key, newest first: the address of the
// contact half-way down, "c500000@ex" at a million.
void BM_Contacts_ListKeys(benchmark::State& state) {
    ListKeys(state, "Email", QStringLiteral("c%1@example.com").arg(contacts / 2).left(10), false);
}
// Sorted by "Nombre": the first key goes past every name before the S's.
void BM_Contacts_ListKeysNombre(benchmark::State& state) { ListKeys(state, "Nombre", QStringLiteral("Sergio Mo"), true); }
// Sorted by "Teléfono": the number of the contact half-way down, as far as "97650" at a million.
void BM_Contacts_ListKeysTelefono(benchmark::State& state) {
    ListKeys(state, "Telefono", QStringLiteral("976%1").arg(contacts / 2, 6, 10, QLatin1Char('0')).left(5), true);
}

// A click on the header of `field`: timed to the rows painted in its order.
void SortStep(benchmark::State& state, const char* field) {
    LongestStall stall(state);
    int column = -1;
    ContactsStep(
        state, stall,
        [&](TBrimDBFormList& list) {
            column = ColumnOf(list, field);
            // The column in sight, as the user has it.
            list.cxGrid1DBTableView1->scrollTo(list.cxGrid1DBTableView1->model()->index(0, column));
            QCoreApplication::processEvents();
        },
        [&](TBrimDBFormList& list) { ClickHeader(list, column); },
        [&](QAbstractItemModel& rows) {
            const auto* model = qobject_cast<DatasetModel*>(&rows);
            return model && model->SortColumn() == column && model->IsArranged();
        },
        Unsort);
}

void BM_Contacts_Sort(benchmark::State& state) { SortStep(state, "Nombre"); }
void BM_Contacts_SortCiudad(benchmark::State& state) { SortStep(state, "Ciudad"); }
void BM_Contacts_SortCP(benchmark::State& state) { SortStep(state, "CodigoPostal"); }
void BM_Contacts_SortTelefono(benchmark::State& state) { SortStep(state, "Telefono"); }

// Opening the list: timed to its last row read and arranged, painted.
void BM_Contacts_WholeRead(benchmark::State& state) {
    LongestStall stall(state);
    for (auto _ : state) {
        stall.start();
        auto* list = qobject_cast<TBrimDBFormList*>(Opened("ActionListClientes"));
        if (!list || !Until([&] {
                return list->QueryMaster->isFullyLoaded() && list->cxGrid1DBTableView1->Model()->IsArranged() &&
                       list->cxGrid1DBTableView1->model()->rowCount() == contacts;
            }) || !Painted(list->cxGrid1DBTableView1->viewport()))
            state.SkipWithError("not every row");
        state.PauseTiming();
        stall.stop();
        CloseAll();
        state.ResumeTiming();
    }
}

// The list opened and "Villarejo" typed into "Filtrar:" as fast as a user who knows the name,
// from the first rows shown: timed from the last key to its three rows painted, the read
// still under way when the keys come.
void BM_Contacts_FilterAtFirstRows(benchmark::State& state) {
    LongestStall stall(state);
    const QString typed = QStringLiteral("Villarejo");
    for (auto _ : state) {
        state.PauseTiming();
        stall.start();
        auto* list = qobject_cast<TBrimDBFormList*>(Opened("ActionListClientes"));
        if (!list || !Until([&] { return contacts == 0 || list->cxGrid1DBTableView1->model()->rowCount() > 0; })) {
            state.SkipWithError("no rows");
            break;
        }
        for (const QChar c : typed.chopped(1)) {
            PostText(FilterBox(*list), QString(c));
            Settle(30);
        }
        state.ResumeTiming();
        PostText(FilterBox(*list), typed.right(1));
        if (!Shows(list, [&](QAbstractItemModel& rows) {
                const auto* model = qobject_cast<DatasetModel*>(&rows);
                return list->QueryMaster->isFullyLoaded() && model && model->FilterText() == typed &&
                       model->IsArranged() && rows.rowCount() == (contacts > 0 ? 3 : 0);
            }, state))
            break;
        state.PauseTiming();
        stall.stop();
        FilterBox(*list)->clear();
        CloseAll();
        state.ResumeTiming();
    }
}

// The list remembered sorted by "Ciudad", opened, and its third row clicked as soon as it
// shows, while the rest is still read: timed from the click to every row read and sorted,
// painted. `kept` is 1 when the record then highlighted, and the one the commands act on,
// is the one clicked.
void BM_Contacts_ClickDuringRead(benchmark::State& state) {
    LongestStall stall(state);
    double kept = 1;
    {
        TBrimDBFormList* list = OpenedContacts(state);
        if (!list) return;
        ClickHeader(*list, ColumnOf(*list, "Ciudad"));
        Until([&] { return list->cxGrid1DBTableView1->Model()->SortColumn() >= 0 && list->cxGrid1DBTableView1->Model()->IsArranged(); }, 600000);
        CloseAll();   // the sort is remembered with the list's layout
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto* list = qobject_cast<TBrimDBFormList*>(Opened("ActionListClientes"));
        GridView* grid = list ? list->cxGrid1DBTableView1 : nullptr;
        if (!grid || !Until([&] { return contacts == 0 || grid->model()->rowCount() > 2; }) ||
            !Painted(grid->viewport())) {
            state.SkipWithError("no rows");
            break;
        }
        const int key = contacts > 0 ? grid->model()->index(2, ColumnOf(*list, "ID_CONTACTOS")).data(Qt::EditRole).toInt() : 0;
        stall.start();
        state.ResumeTiming();
        PostClick(grid->viewport(), grid->visualRect(grid->model()->index(2, ColumnOf(*list, "Nombre"))).center());
        if (!Shows(list, [&](QAbstractItemModel&) {
                return list->QueryMaster->isFullyLoaded() && grid->Model()->IsArranged() &&
                       grid->Model()->ShownSort().first >= 0;
            }, state))
            break;
        state.PauseTiming();
        stall.stop();
        const int highlighted = grid->Model()->RecNoOfRow(grid->FocusedRow());
        if (contacts > 0 && (list->QueryMaster->value(QStringLiteral("ID_CONTACTOS")).toInt() != key ||
                             highlighted != list->QueryMaster->recNo() ||
                             !grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex()))))
            kept = 0;
        CloseAll();
        state.ResumeTiming();
    }
    state.counters["kept"] = kept;
    TBrimDBFormList* list = OpenedContacts(state);
    if (!list) return;
    Unsort(*list);
    CloseAll();
}

// A single event of the agenda opened in the event editor, as a double click opens it:
// timed to the editor painted.
void BM_EventEditor_Open(benchmark::State& state) {
    LongestStall stall(state);
    auto& runner = TBrimcxSchedulerEventEditorForm::Runner();
    const auto program = runner;
    runner = [](TBrimcxSchedulerEventEditorForm& form) {
        form.show();
        Painted(&form);
        return int(QDialog::Rejected);
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto* window = qobject_cast<TFormScheduler*>(Opened("ActionListCalendario"));
        EventStorageView* view = window ? window->Scheduler->Storage() : nullptr;
        EventOccurrence single;
        const QDateTime generated(QDate(2023, 1, 1), QTime(0, 0));   // where the generated events begin
        if (view)
            for (const EventOccurrence& occurrence : view->Occurrences(generated, generated.addDays(31)))
                if (occurrence.type == EventType::None) {
                    single = occurrence;
                    break;
                }
        if (!single.event) {
            state.SkipWithError("no single event");
            break;
        }
        stall.start();
        state.ResumeTiming();
        SchedulerEditors::Current().EventEditor(window, *view, single);
        state.PauseTiming();
        stall.stop();
        CloseAll();
        state.ResumeTiming();
    }
    runner = program;
}

// The agenda's view, or the task list's grid, painted once its store holds what `ready` asks
// for; every window closed after, untimed.
void OpenAgendaCommand(benchmark::State& state, LongestStall& stall, const char* command,
                       const std::function<bool(const EventStorage&)>& ready = {}) {
    stall.start();
    auto* window = qobject_cast<TFormScheduler*>(Opened(command));
    QWidget* shown = !window                         ? nullptr
                     : window->Scheduler->isVisible() ? static_cast<QWidget*>(window->Scheduler)
                                                      : window->cxGridTasks->viewport();
    if (!shown || (ready && !Until([&] { return ready(window->cxSchedulerDBStorage1->Storage()); })) || !Painted(shown))
        state.SkipWithError("no window");
    state.PauseTiming();
    // The rest of the list comes after the first screenful: the stall counts until every row is in.
    if (window && !Until([window] { return !window->cxGridTasksTableView1 || !window->cxGridTasksTableView1->Filtering(); }))
        state.SkipWithError("the list never had every row");
    stall.stop();
    CloseAll();
    state.ResumeTiming();
}

void BM_Agenda_Open(benchmark::State& state) {
    LongestStall stall(state);
    for (auto _ : state) OpenAgendaCommand(state, stall, "ActionListCalendario");
}

void BM_TaskList_Open(benchmark::State& state) {
    LongestStall stall(state);
    for (auto _ : state) OpenAgendaCommand(state, stall, "ActionListTareas");
}

// Another installation has changed one event since the agenda last read them, stamping it
// as every installation does: the agenda reads what changed.
void BM_Agenda_AfterAnotherUsersWrite(benchmark::State& state) {
    LongestStall stall(state);
    Connection other;
    if (!OpenData(other)) return state.SkipWithError("no database");
    const QVariant first = other.scalar(QStringLiteral("SELECT MIN(ID_EVENTOS) FROM EVENTOS"));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString room = QStringLiteral("Sala %1").arg(++round);
        if (first.isValid() &&
            !other.execute(QStringLiteral("UPDATE EVENTOS SET Ubicacion = ?, LastModificationTime = ? WHERE ID_EVENTOS = ?"),
                           {room, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), first}))
            state.SkipWithError("the other user could not write");
        state.ResumeTiming();
        // The store may take in the change after the window shows: timed until it holds it.
        OpenAgendaCommand(state, stall, "ActionListCalendario", [&](const EventStorage& storage) {
            const SchedulerEvent* changed = storage.GetEventByID(first.toLongLong());
            return !first.isValid() || (changed && changed->value(SchedulerField::Location).toString() == room);
        });
    }
}

// The open agenda, on today, shown in the month view and then a month ahead, as a user clicks
// "Mes" and then the arrow beside the period: timed until the view shows every event of
// that month. Each repetition goes a month further, to a period no window has shown yet.
void BM_Agenda_OtherPeriod(benchmark::State& state) {
    LongestStall stall(state);
    int ahead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* window = qobject_cast<TFormScheduler*>(Opened("ActionListCalendario"));
        QToolButton* month = nullptr;
        if (window)
            for (QToolButton* button : window->findChildren<QToolButton*>())
                if (button->defaultAction() == window->ActionVistaMes && button->isVisible()) month = button;
        if (!month || !Painted(window->Scheduler)) {
            state.SkipWithError("no agenda");
            break;
        }
        Until([&] { return window->Scheduler->ShowsEveryEvent(); });
        ++ahead;
        const QDate today = window->Scheduler->Today();
        const QDate shown(today.year(), today.month(), 1);
        const QDate target = shown.addMonths(ahead);
        stall.start();
        state.ResumeTiming();
        PostClick(month, month->rect().center());
        for (int i = 0; i < ahead; ++i) PostClick(window->cxButton2, window->cxButton2->rect().center());
        const bool shows = Until([&] {
            return window->Scheduler->SelectionFinish() >= target && window->Scheduler->ShowsEveryEvent();
        }) && Painted(window->Scheduler) && !window->Scheduler->ShownOccurrences().empty();
        state.PauseTiming();
        stall.stop();
        if (!shows) state.SkipWithError("the month never showed its events");
        CloseAll();
        state.ResumeTiming();
    }
}

// A command that shows a window of its own modally: timed to the window painted with
// `ready` holding, from inside its modal run; the window closed after, untimed.
template <typename Window>
void ModalCommand(benchmark::State& state, LongestStall& stall, const char* command,
                  const std::function<bool(Window&)>& ready) {
    for (auto _ : state) {
        stall.start();
        bool shown = false;
        QTimer timer;   // runs in the window's modal run
        timer.setSingleShot(true);
        timer.callOnTimeout([&] {
            Window* window = nullptr;
            shown = Until([&] { return (window = qobject_cast<Window*>(QApplication::activeModalWidget())) != nullptr; }) &&
                    Until([&] { return ready(*window); }) && Painted(window);
            state.PauseTiming();
            stall.stop();
            if (window) window->reject();
        });
        timer.start(0);
        FormMain->Action(QString::fromLatin1(command))->trigger();
        if (timer.isActive()) {   // the command showed no window
            state.PauseTiming();
            stall.stop();
            timer.stop();
        }
        if (!shown) state.SkipWithError("no window");
        state.ResumeTiming();
    }
}

// "Agregar una nota": the note editor with its contact box listing.
void BM_NoteEditor_Open(benchmark::State& state) {
    LongestStall stall(state);
    ModalCommand<TFormArticulos>(state, stall, "ActionAnotar",
                                 [](TFormArticulos& editor) { return contacts == 0 || editor.ContactBox()->count() > 0; });
}

// "Enviar un e-mail": the composer with its address lists filled.
void BM_Composer_Open(benchmark::State& state) {
    LongestStall stall(state);
    ModalCommand<TFormHTMLMain>(state, stall, "ActionEmail", [](TFormHTMLMain& composer) {
        return contacts == 0 || (composer.EditPara->count() > 0 && composer.EditBCC->count() > 0);
    });
}

// The note editor's contact box filled as a user fills it, once it lists the first contacts:
// `enter(box, stall)` gives the keys, resuming the timing before the last; timed until
// `listed(box, lookup)` holds and the box is painted.
template <typename Enter, typename Listed>
void ContactBoxStep(benchmark::State& state, const char* notListed, Enter enter, Listed listed) {
    LongestStall stall(state);
    for (auto _ : state) {
        state.PauseTiming();
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
            if (!editor) return;
            QComboBox* box = editor->ContactBox();
            const auto* lookup = box->findChild<ContactLookup*>();
            Until([&] { return contacts == 0 || (box->count() > 0 && lookup && !lookup->Waiting()); });
            enter(box, stall);
            shown = lookup && Until([&] { return listed(box, *lookup); }) && Painted(box);
            state.PauseTiming();
            stall.stop();
            editor->reject();
        });
        FormMain->Action(QStringLiteral("ActionAnotar"))->trigger();
        if (!shown) state.SkipWithError(notListed);
        state.ResumeTiming();
    }
}

// Part of a rare name typed in the note editor's contact box at ten keys a second: timed
// from the last key to the box listing its three contacts.
void BM_NoteEditor_TypedContact(benchmark::State& state) {
    const QString typed = QStringLiteral("Villarejo");
    ContactBoxStep(state, "the typed contacts were not listed",
        [&](QComboBox* box, LongestStall& stall) {
            stall.start();
            for (const QChar c : typed.chopped(1)) {
                PostText(box->lineEdit(), QString(c));
                Settle(100);
            }
            state.ResumeTiming();
            PostText(box->lineEdit(), typed.right(1));
        },
        [&](QComboBox* box, const ContactLookup& lookup) {
            return lookup.Asked() == typed && !lookup.Waiting() && box->count() == (contacts > 0 ? 3 : 0);
        });
}

// The whole name of a Villarejo pasted (Ctrl+V) into the note editor's empty contact box:
// nothing typed before narrows it, so every contact is looked through. Timed from the key to
// the box listing that contact.
void BM_NoteEditor_PastedContact(benchmark::State& state) {
    const int first = contacts / 7 % (contacts / 3 + 1);
    const QString name = QStringLiteral("%1 %2 Villarejo")
                             .arg(QString::fromUtf8(kGivenNames[first % 10]), QString::fromUtf8(kSurnames[(first / 10) % 11]));
    ContactBoxStep(state, "the pasted contact was not listed",
        [&](QComboBox* box, LongestStall& stall) {
            QGuiApplication::clipboard()->setText(name);
            Settle(100);
            stall.start();
            state.ResumeTiming();
            PostKey(box->lineEdit(), Qt::Key_V, Qt::ControlModifier);
        },
        [&](QComboBox* box, const ContactLookup& lookup) {
            return lookup.Asked() == name && !lookup.Waiting() &&
                   (contacts == 0 ? box->count() == 0 : box->findText(name) >= 0);
        });
}

// `typed` in the contacts list's "Buscar..." window and "Buscar" clicked: timed from the click
// to the list painted with every one of the `found` rows, the window closed. (With no contacts,
// to the search over: the window stays, its message answered.)
void SearchStep(benchmark::State& state, const QString& typed, int found) {
    LongestStall stall(state);
    const MessageDlgResponder program = SetMessageDlgResponder([](const MessageDlgRequest&) { return int(mrOk); });
    for (auto _ : state) {
        state.PauseTiming();
        TBrimDBFormList* list = OpenedContacts(state);
        if (!list) break;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* window = qobject_cast<TFormGenericQuery*>(QApplication::activeModalWidget());
            if (!window) return;
            PostText(window->EditFields, typed);
            Settle(100);
            stall.start();
            state.ResumeTiming();
            PostClick(window->ButtonBuscar, window->ButtonBuscar->rect().center());
            shown = Until([&] {
                if (contacts == 0) return !window->Searching() && window->isVisible();
                return !window->isVisible() && list->QueryMaster->isFullyLoaded() &&
                       list->cxGrid1DBTableView1->model()->rowCount() == found;
            }) && Painted(list->cxGrid1DBTableView1->viewport());
            state.PauseTiming();
            stall.stop();
            if (window->isVisible()) window->reject();
        });
        list->ActionBuscar->trigger();
        if (!shown) state.SkipWithError("the rows found were not shown");
        CloseAll();
        state.ResumeTiming();
    }
    SetMessageDlgResponder(program);
}

void BM_Search_Run(benchmark::State& state) { SearchStep(state, QStringLiteral("Villarejo"), 3); }

// A sixth of the contacts found: the list swaps its million rows for them.
void BM_Search_ManyRows(benchmark::State& state) { SearchStep(state, QStringLiteral("García"), garcias); }

// The resident memory now, in MB, as the system counts it.
double ResidentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// The note editor's contact button, with the contacts list open and read beside it as a user
// keeps it: timed from the click to the picker painted with its first rows; the stall until
// it has every row; and what the picker adds to the resident memory once it has them all
// ("grown_mb", the median of the repetitions).
void BM_Picker_Open(benchmark::State& state) {
    LongestStall stall(state);
    std::vector<double> grown;
    for (auto _ : state) {
        state.PauseTiming();
        if (!OpenedContacts(state)) break;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
            if (!editor) return;
            Settle(100);
            const double before = ResidentMb();
            QTimer inPicker;   // fires in the picker's own modal run once it has one
            inPicker.setInterval(1);
            inPicker.callOnTimeout([&] {
                auto* picker = qobject_cast<TBrimDBFormListClientes*>(QApplication::activeModalWidget());
                if (!picker) return;
                inPicker.stop();
                shown = Until([&] { return contacts == 0 || picker->cxGrid1DBTableView1->model()->rowCount() > 0; }) &&
                        Painted(picker->cxGrid1DBTableView1->viewport());
                state.PauseTiming();
                shown = shown && Until([&] {
                    return picker->QueryMaster->isFullyLoaded() && picker->cxGrid1DBTableView1->Model()->IsArranged();
                }, 600000);
                stall.stop();
                grown.push_back(ResidentMb() - before);
                picker->reject();
            });
            inPicker.start();
            stall.start();
            state.ResumeTiming();
            PostClick(editor->ContactButton(), editor->ContactButton()->rect().center());
            Until([&] { return !inPicker.isActive(); }, 600000);
            editor->reject();
        });
        FormMain->Action(QStringLiteral("ActionAnotar"))->trigger();
        if (!shown) state.SkipWithError("the picker showed no rows");
        CloseAll();
        state.ResumeTiming();
    }
    if (!grown.empty()) {
        std::sort(grown.begin(), grown.end());
        state.counters["grown_mb"] = grown[grown.size() / 2];
    }
}

// The contact classes' list opened on the class a fifth of the contacts hold ("Cliente"),
// untimed; `command` then given from its bar, and `answer` run inside the record form it
// shows: timed from the command until `done` holds, the form closed after.
void ClassStep(benchmark::State& state, const char* command, const std::function<bool(QDialog&)>& answer) {
    LongestStall stall(state);
    for (auto _ : state) {
        state.PauseTiming();
        auto* list = qobject_cast<TBrimDBFormList*>(Opened("ActionListClientesClases"));
        if (!list) {
            state.SkipWithError("no classes list");
            break;
        }
        list->FinishLoading();
        GridView* grid = list->cxGrid1DBTableView1;
        const int code = grid->ColumnOfField(QStringLiteral("ID_CONTACTOS_TIPOS"));
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (grid->model()->index(row, code).data(Qt::EditRole).toInt() == 1)
                PostClick(grid->viewport(), grid->visualRect(grid->model()->index(row, code)).center());
        Settle(100);
        bool done = false;
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            done = form && Until([&] { return answer(*form); });
            state.PauseTiming();
            stall.stop();
            if (form && form->isVisible()) form->reject();
        });
        stall.start();
        state.ResumeTiming();
        list->findChild<QAction*>(QString::fromLatin1(command))->trigger();
        if (!done) state.SkipWithError("the step never ended");
        CloseAll();
        state.ResumeTiming();
    }
}

// Eliminar on a class that contacts hold, Aceptar in its form: timed to the refusal said,
// which counts the contacts that hold it.
void BM_MasterData_DeleteClassInUse(benchmark::State& state) {
    QString said;
    const MessageDlgResponder program = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        said = request.text;
        return int(mrOk);
    });
    ClassStep(state, "DataSetDelete1", [&](QDialog& form) {
        if (auto* ok = form.findChild<QPushButton*>(QStringLiteral("ButtonAceptar")); ok && said.isEmpty() && ok->isVisible())
            PostClick(ok, ok->rect().center());
        return !said.isEmpty() && (contacts == 0 || said.contains(QStringLiteral("(")));
    });
    SetMessageDlgResponder(program);
}

// Crear: timed to its form painted with the number proposed, past every number contacts hold.
void BM_MasterData_NewClass(benchmark::State& state) {
    ClassStep(state, "DataSetInsert1", [](QDialog& form) {
        auto* code = form.findChild<DataEditor*>(QStringLiteral("cxDBTextEditCodigo"));
        return code && !code->EditValue().toString().isEmpty() && Painted(&form);
    });
}

void BM_CloseWindows(benchmark::State& state) {
    LongestStall stall(state);
    for (auto _ : state) {
        state.PauseTiming();
        auto* list = qobject_cast<TBrimDBFormList*>(Opened("ActionListClientes"));
        Until([&] { return !list || list->QueryMaster->isFullyLoaded(); });
        Opened("ActionListCalendario");
        Opened("ActionListTareas");
        QCoreApplication::processEvents();
        stall.start();
        state.ResumeTiming();
        FormMain->Action(QStringLiteral("ActionCerrarVentanas"))->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!FormMain->MdiArea()->subWindowList().isEmpty()) state.SkipWithError("a window stayed");
        state.PauseTiming();
        stall.stop();
        state.ResumeTiming();
    }
}

void BM_Contacts_BareModel(benchmark::State& state) {
    Connection db;
    if (!OpenData(db)) return state.SkipWithError("no database");
    MeasureBareQueryModel(state, db.database(), QStringLiteral("SELECT * FROM CONTACTOS"), contacts, QSize(1200, 800));
}

// A server goes on writing for a while after the data went in (purging old row versions,
// flushing pages): the program starts once its change mark has held still for three
// seconds, so that the steps meet what a user meets, not the load's aftermath.
bool Settled() {
    Connection db;
    if (!OpenData(db)) return false;
    QVariant mark = db.othersChangeMark();
    for (int still = 0, seconds = 0; still < 3; ++seconds) {
        if (seconds > 120) return false;
        QThread::sleep(1);
        const QVariant now = db.othersChangeMark();
        still = now == mark ? still + 1 : 0;
        mark = now;
    }
    return true;
}

constexpr const char* kReported[] = {"BM_Contacts_FirstRows",   "BM_Contacts_Filter",
                                     "BM_Contacts_FilterFast",  "BM_Contacts_FilterPasted",
                                     "BM_Contacts_ListKeys",    "BM_Contacts_ListKeysNombre",
                                     "BM_Contacts_ListKeysTelefono",
                                     "BM_Contacts_ClearFilter", "BM_Contacts_Sort",
                                     "BM_Contacts_SortCiudad",  "BM_Contacts_SortCP", "BM_Contacts_SortTelefono",
                                     "BM_Contacts_WholeRead",   "BM_Contacts_FilterAtFirstRows",
                                     "BM_Contacts_ClickDuringRead",
                                     "BM_EventEditor_Open",     "BM_Agenda_Open",
                                     "BM_TaskList_Open",        "BM_Agenda_AfterAnotherUsersWrite",
                                     "BM_Agenda_OtherPeriod",
                                     "BM_NoteEditor_Open",      "BM_NoteEditor_TypedContact", "BM_NoteEditor_PastedContact",
                                     "BM_Composer_Open",        "BM_Search_Run",
                                     "BM_Search_ManyRows",      "BM_Picker_Open",          "BM_CloseWindows",
                                     "BM_Contacts_BareModel"};

// Figures kept in --figures: one line per median, "<database> <contacts> <events> <benchmark> <ms>",
// the longest stall as "<benchmark>.stall".
QString FiguresKey(int contactCount, int eventCount) {
    return QStringLiteral("%1 %2 %3").arg(onServer ? "MariaDB" : "SQLite").arg(contactCount).arg(eventCount);
}

// The medians of an earlier run on the same database with a tenth of the data.
QHash<QString, double> FiguresOfATenth() {
    QHash<QString, double> figures;
    QFile file(figuresFile);
    if (figuresFile.isEmpty() || !file.open(QIODevice::ReadOnly)) return figures;
    const QString key = FiguresKey(contacts / 10, events / 10) + ' ';
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith(key)) {
            const QStringList fields = line.mid(key.size()).split(' ');
            if (fields.size() == 2) figures.insert(fields[0], fields[1].toDouble());
        }
    return figures;
}

// A repetition's counter (the median of three), -1 when the step reports none.
double CounterOf(const RatioReporter& reporter, const char* function, const char* counter) {
    for (const auto& [name, counters] : reporter.counters)
        if (name == function || name.rfind(std::string(function) + "/", 0) == 0) {
            const auto value = counters.find(counter);
            return value == counters.end() ? -1 : double(value->second);
        }
    return -1;
}

// A repetition's longest stall (the median of three), -1 when the step reports none.
double StallOf(const RatioReporter& reporter, const char* function) { return CounterOf(reporter, function, "stall_ms"); }

void KeepFigures(const RatioReporter& reporter) {
    QFile file(figuresFile);
    if (figuresFile.isEmpty() || !file.open(QIODevice::Append)) return;
    for (const char* function : kReported) {
        const QString name = QString::fromLatin1(function);
        file.write(QStringLiteral("%1 %2 %3\n").arg(FiguresKey(contacts, events), name).arg(reporter.timeOf(function)).toUtf8());
        file.write(QStringLiteral("%1 %2.stall %3\n").arg(FiguresKey(contacts, events), name).arg(StallOf(reporter, function)).toUtf8());
    }
}

// The reminder window over the main window, once the start has shown it.
bool RemindersShown() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && qobject_cast<TBrimcxSchedulerReminderForm*>(window)) return true;
    return false;
}



// What malloc's arenas hold, in MB: blocks in use (mapped ones among them), and blocks free.
std::pair<double, double> HeapMb() {
    const struct mallinfo2 heap = mallinfo2();
    return {double(heap.uordblks + heap.hblkhd) / 1048576, double(heap.fordblks) / 1048576};
}

// Ten cycles of a day's work on the contacts list, beside the agenda: opened until every row
// is in, sorted by a click on "Nombre", "Refrescar" until sorted again, the agenda's tab and
// back, then closed and the window's events handled for a while. The resident memory at the
// start and after each step: what a closed list held comes back, and the cycles stay flat.
void PrintMemoryCycles() {
    constexpr int kCycles = 10;
    Opened("ActionListCalendario");
    QMdiSubWindow* agenda = FormMain->MdiArea()->activeSubWindow();
    Settle(2000);
    const double atStart = ResidentMb();
    const auto [inUseAtStart, freeAtStart] = HeapMb();
    std::printf("\n  Resident memory, MB (the agenda open; at the start %.0f, malloc: %.0f in use, %.0f free): after the contacts list opened, sorted,"
                " refreshed, the tabs switched, closed\n", atStart, inUseAtStart, freeAtStart);
    double lastClosed = atStart;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        auto* list = qobject_cast<TBrimDBFormList*>(Opened("ActionListClientes"));
        if (!list) return (void)std::printf("  no contacts list\n");
        QMdiSubWindow* contactsTab = FormMain->MdiArea()->activeSubWindow();
        auto* model = list->cxGrid1DBTableView1->Model();
        Until([&] { return list->QueryMaster->isFullyLoaded() && model->IsArranged(); }, 600000);
        const double opened = ResidentMb();
        const Field* name = list->QueryMaster->findField(QStringLiteral("Nombre"));
        const int column = name ? name->index() : 0;
        list->cxGrid1DBTableView1->scrollTo(model->index(0, column));
        QCoreApplication::processEvents();
        QHeaderView* header = list->cxGrid1DBTableView1->horizontalHeader();
        PostClick(header->viewport(), QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                             header->height() / 2));
        Until([&] { return model->SortColumn() == column && model->IsArranged(); }, 600000);
        const double sorted = ResidentMb();
        list->ActionRefrescar->trigger();
        Until([&] { return list->QueryMaster->isFullyLoaded() && model->IsArranged(); }, 600000);
        const double refreshed = ResidentMb();
        FormMain->MdiArea()->setActiveSubWindow(agenda);
        Settle(500);
        FormMain->MdiArea()->setActiveSubWindow(contactsTab);
        Settle(500);
        const double switched = ResidentMb();
        // Unsorted again, so that the next opening is the plain one.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        model->sort(-1, Qt::AscendingOrder);
        contactsTab->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Settle(3000);
        const double closed = ResidentMb();
        const auto [inUse, free] = HeapMb();
        std::printf("  cycle %2d  %7.0f %7.0f %7.0f %7.0f %7.0f   (closed %+.0f on the cycle before, %+.0f on the start;"
                    " malloc: %.0f in use, %.0f free)\n",
                    cycle, opened, sorted, refreshed, switched, closed, closed - lastClosed, closed - atStart, inUse, free);
        lastClosed = closed;
    }
    std::fflush(stdout);
    CloseAll();
}
}  // namespace

BENCHMARK(BM_Contacts_FirstRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_Filter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_FilterFast)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_FilterPasted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_ListKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_ListKeysNombre)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_ListKeysTelefono)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_ClearFilter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_Sort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_SortCiudad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_SortCP)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_SortTelefono)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_WholeRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_FilterAtFirstRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_ClickDuringRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EventEditor_Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Agenda_Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TaskList_Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Agenda_AfterAnotherUsersWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Agenda_OtherPeriod)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NoteEditor_Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NoteEditor_TypedContact)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NoteEditor_PastedContact)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Composer_Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Search_Run)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Search_ManyRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Picker_Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MasterData_DeleteClassInUse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MasterData_NewClass)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CloseWindows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Contacts_BareModel)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    UseProgramHeap();
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--contacts=", 11) == 0) contacts = std::atoi(argv[i] + 11);
        if (std::strncmp(argv[i], "--events=", 9) == 0) events = std::atoi(argv[i] + 9);
        if (std::strncmp(argv[i], "--figures=", 10) == 0) figuresFile = QString::fromLocal8Bit(argv[i] + 10);
        onServer = onServer || std::strcmp(argv[i], "--mariadb") == 0;
        if (std::strncmp(argv[i], "--server-cores=", 15) == 0)
            for (const QString& core : QString::fromLocal8Bit(argv[i] + 15).split(u','))
                serverCores.push_back(core.toInt());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    LeaveOutSessionBusThatCannotStart();
    PrepareWebEngine();
    auto application = std::make_unique<QApplication>(argc, argv);
    RegisterComposerCreator(std::make_unique<WebComposerCreator>());
    RegisterSmtpSendRoutine([](const QString&, const QString&, const QString&, const QString&, const QString&,
                               const QString&, const QString&, const QString&, const QString&, const QString&,
                               const QString&, const QString&, int, int, int, TvMailManProgressW*) { return false; });
    UseMedianOfThree(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir folder;
    if (!Install(folder.path()) || !QDir::setCurrent(folder.path()) || !Settled()) {
        std::fprintf(stderr, "could not install the program's files\n");
        return 1;
    }
    auto stallProbe = std::make_unique<StallProbe>();
    probe = stallProbe.get();
    auto startUp = std::make_unique<StartUp>();
    StartUpOptions options;
    options.debuggerAttached = [] { return true; };   // no splash
    QElapsedTimer started;
    started.start();
    if (!startUp->Run(options) || !FormMain) return 1;
    FormMain->resize(1440, 900);
    // From the main window's first paint until the reminders due are shown, the window is
    // the user's: what the start leaves for after it (the hidden agenda with its events and
    // reminders) must not hold it.
    Painted(FormMain);
    probe->start();
    QElapsedTimer sincePaint;
    sincePaint.start();
    const bool reminders = Until([] { return FormScheduler != nullptr && (events == 0 || RemindersShown()); });
    const double startTime = double(started.nsecsElapsed()) / 1e6;
    const double shownAfterPaint = double(sincePaint.nsecsElapsed()) / 1e6;
    if (!reminders) return 1;
    // The first check goes on while the window is shown: the stall counts until every
    // reminder due is in its list.
    const bool listed = Until([] {
        const SchedulerReminders* due = FormScheduler->Reminders;
        const TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
        // The store reads its rows in steps, each checked as it comes: between two, no check
        // is under way though rows are still to come.
        return !due->Checking() && !due->View().Storage().IsReadingInSteps() &&
               (due->Due().empty() || (window && window->lvItems->model()->rowCount() == int(due->Due().size())));
    }, 600000);
    const double allListedAfterPaint = double(sincePaint.nsecsElapsed()) / 1e6;
    const double startStall = probe->stop();
    if (!listed) return 1;
    const size_t dueAtStart = FormScheduler->Reminders->Due().size();
    for (QElapsedTimer settle; !settle.isValid() || settle.elapsed() < 2000;) {
        if (!settle.isValid()) settle.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // The agenda's first opening builds what later openings reuse: timed once, on its own
    // line, so that the median of the repetitions cannot hide it.
    probe->start();
    QElapsedTimer firstOpen;
    firstOpen.start();
    auto* agenda = qobject_cast<TFormScheduler*>(Opened("ActionListCalendario"));
    if (!agenda || !Painted(agenda->Scheduler)) return 1;
    const double agendaFirstOpen = double(firstOpen.nsecsElapsed()) / 1e6;
    const double agendaFirstOpenStall = probe->stop();
    CloseAll();
    // So is the contacts list's, as BM_Contacts_FirstRows times each of its repetitions: to
    // the first rows painted, the stall until every row is in.
    probe->start();
    firstOpen.start();
    auto* firstList = qobject_cast<TBrimDBFormList*>(Opened("ActionListClientes"));
    if (!firstList || !Until([&] { return contacts == 0 || firstList->cxGrid1DBTableView1->model()->rowCount() > 0; }) ||
        !Painted(firstList->cxGrid1DBTableView1->viewport()))
        return 1;
    const double contactsFirstOpen = double(firstOpen.nsecsElapsed()) / 1e6;
    Until([&] { return firstList->QueryMaster->isFullyLoaded(); }, 600000);
    const double contactsFirstOpenStall = probe->stop();
    CloseAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d contacts, %d events on %s (medians of three; goals: first rows <= 150 ms, filtered rows and"
                " the event editor, the note editor and the composer <= 300 ms, sorted rows <= 1 s, agenda and task list <= 300 ms, closing <= 500 ms;"
                " the longest stall of each <= 100 ms):\n",
                contacts, events,
                onServer ? qPrintable(QStringLiteral("MariaDB, its tables %1 MB in a buffer pool of %2%3")
                                          .arg(ServerDataSize(), kServerBufferPool, ServerCoresSaid()))
                         : "SQLite");
    const QHash<QString, double> tenth = FiguresOfATenth();
    for (const char* function : kReported) {
        const double time = reporter.timeOf(function);
        const double stall = StallOf(reporter, function);
        std::printf("  %-32s %8.1f ms", function + 3, time);
        if (stall >= 0) std::printf("  stall %7.1f ms", stall);
        if (const double slowest = CounterOf(reporter, function, "slowest_key_ms"); slowest >= 0)
            std::printf("  each key %7.1f ms", slowest);
        if (const double found = CounterOf(reporter, function, "found"); found >= 0)
            std::printf("  %s", found > 0 ? "found the row" : "ON ANOTHER ROW");
        if (const double kept = CounterOf(reporter, function, "kept"); kept >= 0)
            std::printf("  %s", kept > 0 ? "the clicked record kept" : "ANOTHER RECORD HIGHLIGHTED");
        if (const double grown = CounterOf(reporter, function, "grown_mb"); grown >= 0)
            std::printf("  memory %+6.0f MB while open", grown);
        if (const double before = tenth.value(QString::fromLatin1(function)); before > 0)
            std::printf("   %5.1fx the tenth's %.1f ms", time / before, before);
        if (const double before = tenth.value(QString::fromLatin1(function) + ".stall"); before > 0 && stall >= 0)
            std::printf(", stall %5.1fx", stall / before);
        std::printf("\n");
    }
    std::printf("  %-32s %8.1f ms  stall %7.1f ms   (once: from the start to the reminders shown; the stall from the"
                " main window's first paint until every reminder due is listed)\n", "Start", startTime, startStall);
    std::printf("  %-32s %8.1f ms  stall %7.1f ms   (once: the agenda's first opening; goal <= 300 ms)\n",
                "Agenda_FirstOpen", agendaFirstOpen, agendaFirstOpenStall);
    std::printf("  %-32s %8.1f ms  stall %7.1f ms   (once: the contacts list's first opening; goal <= 150 ms)\n",
                "Contacts_FirstOpen", contactsFirstOpen, contactsFirstOpenStall);
    std::printf("  %-32s %8.1f ms   (once: from the main window's first paint; goal <= 300 ms)\n", "Start_RemindersShown",
                shownAfterPaint);
    std::printf("  %-32s %8.1f ms   (once: from the main window's first paint, %zu reminders)\n", "Start_RemindersListed",
                allListedAfterPaint, dueAtStart);
    KeepFigures(reporter);
    PrintMemoryCycles();
    std::fflush(stdout);
    // Last, the program quit as a user quits it, the contacts list read whole beside the
    // agenda and the task list: timed from the main window's close until the program has
    // ended as its main() ends it (windows, data and application gone), which is once.
    auto* quitList = qobject_cast<TBrimDBFormList*>(Opened("ActionListClientes"));
    if (!quitList || !Until([&] { return quitList->QueryMaster->isFullyLoaded(); }, 600000)) return 1;
    Opened("ActionListCalendario");
    Opened("ActionListTareas");
    Settle(500);
    probe = nullptr;
    stallProbe.reset();
    QElapsedTimer quitting;
    quitting.start();
    FormMain->close();
    startUp->EndWithTheProcess();
    startUp.reset();
    application.reset();
    std::printf("  %-32s %8.1f ms   (once: from the main window's close to the program's end; goal <= 1 s)\n", "Quit",
                double(quitting.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
    // The program's data goes, though not through its own ending.
    server.reset();
    folder.remove();
    std::_Exit(0);
}
