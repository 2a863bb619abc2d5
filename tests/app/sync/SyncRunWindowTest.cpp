// A synchronisation run as the user watches it, against a Radicale server of the test's own
// behind a small loopback proxy that counts the connections, and against a server that takes
// the connection and never answers: the run's window counts the items, the program's event
// loop answers all along, Cancelar or Escape ends the run at once, what went across before
// stays linked, the summary says where the run stopped, and the next run finishes the job
// without a second copy of anything.
#include "app/platform/pim/peer/RadicaleServer.h"
#include "AgendaInstallation.h"
#include "platform/data/Connection.h"
#include "platform/pim/DavStore.h"
#include "platform/scheduler/WallTime.h"

#include "app/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kRunCalendar = QStringLiteral("/user/cal/");

// Between the program and the server: counts the most connections the program holds open
// at once.
class CountingProxy {
public:
    explicit CountingProxy(quint16 target) {
        listener_.listen(QHostAddress::LocalHost);
        QObject::connect(&listener_, &QTcpServer::newConnection, [this, target] {
            while (QTcpSocket* client = listener_.nextPendingConnection()) {
                forgetClosedConnections();
                mostAtOnce = std::max(mostAtOnce, ++open_);
                auto* server = new QTcpSocket(client);
                server->connectToHost(QHostAddress::LocalHost, target);
                server->waitForConnected(5000);
                QObject::connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
                QObject::connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
                // Closed by either side, the connection serves no more requests.
                auto closed = std::make_shared<bool>(false);
                const auto close = [this, closed] {
                    if (!*closed) --open_;
                    *closed = true;
                };
                QObject::connect(server, &QTcpSocket::disconnected, client, [client, close] {
                    close();
                    client->disconnectFromHost();
                });
                QObject::connect(client, &QTcpSocket::disconnected, client, [client, close] {
                    close();
                    client->deleteLater();
                });
                live_.push_back({client, close});
                server->write(client->readAll());
            }
        });
    }
    quint16 port() const { return listener_.serverPort(); }

    int mostAtOnce = 0;

private:
    // A connection the program closed before opening the next one is gone, though this
    // event loop has not yet read its end: the program and the proxy share the loop.
    void forgetClosedConnections() {
        for (const auto& [client, close] : live_) {
            char byte = 0;
            if (client && ::recv(int(client->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) close();
        }
        std::erase_if(live_, [](const auto& connection) { return !connection.first; });
    }

    QTcpServer listener_;
    int open_ = 0;
    std::vector<std::pair<QPointer<QTcpSocket>, std::function<void()>>> live_;
};

// How the user stops the run.
enum class Stop { Cancelar, Escape };

void StopRun(QProgressDialog& window, Stop how, const QString& cancelar) {
    if (how == Stop::Escape) {
        QTest::keyClick(&window, Qt::Key_Escape);
        return;
    }
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->isVisible() && button->text() == cancelar) return QTest::mouseClick(button, Qt::LeftButton);
    ADD_FAILURE() << "no visible " << cancelar.toStdString() << " in the run's window";
}

// The run's window while it is up, else null.
QProgressDialog* RunWindow() {
    auto* window = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    return window && window->objectName() == QLatin1String("FormSyncProgress") && window->isVisible() ? window : nullptr;
}

// A timer due every 10 ms: how often it came while a command ran (how long the loop was
// held at most is the benchmark's to say).
struct LoopProbe {
    LoopProbe() {
        timer.callOnTimeout([this] { ++ticks; });
        timer.start(10);
    }
    QTimer timer;
    int ticks = 0;
};

struct RunCase {
    const char* language;
    Stop how;
};

// A run's command, the collection it writes, and where the database keeps each link.
struct RunKind {
    const char* command;
    QString collection;
    bool calendar;
    QString table;
    QString link;
    const char* finished;
};

const RunKind kRunKinds[] = {
    {"ActionSincronizarOconBrim", kRunCalendar, true, "EVENTOS", "SyncID", "Exportación al otro calendario terminada."},
    {"ActionSincronizarContactosOutlook", "/user/contactos/", false, "CONTACTOS", "EntryID",
     "Sincronización de contactos terminada."},
};

class SyncRunWindow : public ::testing::TestWithParam<RunCase>, protected AgendaInstallation {
protected:
    void AddEvents(int count) {
        for (int i = 0; i < count; ++i) {
            SchedulerEvent event = storage->CreateEvent();
            event.SetCaption(QStringLiteral("Cita %1").arg(i));
            event.SetTimes(WallTime(QDate(2024, 4, 1 + i % 28), QTime(9, 0)), WallTime(QDate(2024, 4, 1 + i % 28), QTime(10, 0)));
            ASSERT_TRUE(scheduler->cxSchedulerDBStorage1->Post(event));
        }
    }
    void AddContacts(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES (?)", {QStringLiteral("Contacto %1").arg(i)}));
    }
    QString Translate(const char* text) { return dataModule->Translate(QString::fromUtf8(text)); }
    int Linked(const RunKind& kind = kRunKinds[0]) {
        return main->Connection()
            .scalar(QStringLiteral("SELECT COUNT(DISTINCT %1) FROM %2 WHERE %1 <> ''").arg(kind.link, kind.table))
            .toInt();
    }
};

// Stopped once a quarter has gone across: the items the server holds are those the agenda
// or the contacts link (and at most the few that were under way), each at most once; the
// next run sends the rest and links everything once. Events and contacts alike.
TEST_P(SyncRunWindow, ARunCountsItsItemsAndStopsAtOnceWithWhatWentAcrossLinked) {
    constexpr int kCount = 120;
    RadicaleServer radicale;
    ASSERT_TRUE(radicale.start()) << "radicale did not answer";
    CountingProxy proxy(quint16(radicale.url("/").port()));
    const auto address = [&](const RunKind& kind) {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(proxy.port()).arg(kind.collection);
    };
    StartWith({"[Sync]", "Backend=dav", "CalendarUrl=" + address(kRunKinds[0]), "ContactsUrl=" + address(kRunKinds[1]),
               "Timeout=600"},
              GetParam().language);
    AddEvents(kCount);
    AddContacts(kCount);

    for (const RunKind& kind : kRunKinds) {
        SCOPED_TRACE(kind.command);
        ASSERT_TRUE(radicale.makeCollection(kind.collection, kind.calendar));
        proxy.mostAtOnce = 0;
        QStringList counts;   // what the run's window said, in order
        int stoppedAt = 0;
        QTimer person;
        person.callOnTimeout([&] {
            QProgressDialog* window = RunWindow();
            if (!window) return;
            if (counts.isEmpty() || counts.back() != window->labelText()) counts << window->labelText();
            const QRegularExpression count(Translate("Sincronizado %1 de %2").arg("(\\d+)", "(\\d+)"));
            const QRegularExpressionMatch said = count.match(window->labelText());
            if (stoppedAt || !said.hasMatch() || said.captured(1).toInt() < kCount / 4) return;
            stoppedAt = said.captured(1).toInt();
            StopRun(*window, GetParam().how, Translate("Cancelar"));
        });
        person.start(5);
        LoopProbe probe;
        const qsizetype before = Messages().size();
        main->Action(kind.command)->trigger();
        person.stop();
        probe.timer.stop();

        ASSERT_GT(stoppedAt, 0) << counts.join(" / ").toStdString();
        EXPECT_EQ(counts.front(), Translate("Conectando con el servidor %1...").arg(address(kind))) << "the bar of the last run gives way";
        EXPECT_GT(probe.ticks, 20) << "the window's events ran during the run";
        EXPECT_GT(proxy.mostAtOnce, 1) << "the items go on several connections at once";
        EXPECT_LE(proxy.mostAtOnce, DavStore::kConnections);
        EXPECT_FALSE(RunWindow()) << "the run's window is gone";

        const int linked = Linked(kind);
        ASSERT_EQ(Messages().size(), before + 1);
        const QString summary = Messages().back();
        const QRegularExpression where(Translate("Se ha cancelado en el elemento %1 de %2.").arg("(\\d+)", QString::number(kCount)));
        const QRegularExpressionMatch stopped = where.match(summary);
        ASSERT_TRUE(stopped.hasMatch()) << summary.toStdString();
        EXPECT_TRUE(summary.startsWith(Translate("La sincronización no se ha completado."))) << summary.toStdString();
        EXPECT_EQ(stopped.captured(1).toInt(), linked) << "where it stopped is what went across";
        EXPECT_GE(linked, stoppedAt);
        EXPECT_LT(linked, kCount) << "it stopped";
        EXPECT_TRUE(summary.contains(QStringLiteral(": %1;").arg(linked))) << summary.toStdString();

        DavStore server(kind.calendar ? DavStore::Kind::Calendar : DavStore::Kind::Contacts, radicale.url(kind.collection), {},
                        {}, 10);
        std::vector<PimItem> items;
        QString error;
        ASSERT_TRUE(server.List(items, error)) << error.toStdString();
        QSet<QString> there;
        for (const PimItem& item : items) there.insert(item.entryId);
        EXPECT_GE(int(there.size()), linked);
        EXPECT_LE(int(there.size()), linked + DavStore::kConnections) << "only what was under way is there unlinked";
        QSqlQuery query(main->Connection().database());
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %1 <> ''").arg(kind.link, kind.table)));
        while (query.next()) EXPECT_TRUE(there.contains(query.value(0).toString())) << query.value(0).toString().toStdString();

        main->Action(kind.command)->trigger();
        ASSERT_TRUE(server.List(items, error)) << error.toStdString();
        EXPECT_EQ(int(items.size()), kCount) << "each item once on the server";
        EXPECT_EQ(Linked(kind), kCount);
        EXPECT_TRUE(Messages().back().startsWith(Translate(kind.finished))) << Messages().back().toStdString();
    }
}

// Nothing answers, and the time-out is ten minutes away: the run's window says what it waits
// for, the program answers, and Escape or Cancelar ends the wait at once with nothing linked
// and no set-up offered: nothing is wrong with it. Events and contacts alike.
TEST_P(SyncRunWindow, AServerThatNeverAnswersIsLeftAtOnce) {
    QTcpServer silent;   // takes connections and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1/ana/").arg(silent.serverPort());
    StartWith({"[Sync]", "Backend=dav", "CalendarUrl=" + address + "cal/", "ContactsUrl=" + address + "contactos/",
               "Timeout=600"},
              GetParam().language);
    AddEvents(3);
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Ana')"));
    for (const auto& [command, collection] : {std::pair{"ActionSincronizarOconBrim", "cal/"},
                                              std::pair{"ActionSincronizarContactosOutlook", "contactos/"}}) {
        const qsizetype before = Messages().size();
        QString shown;
        QElapsedTimer stopping;
        QTimer person;
        person.setSingleShot(true);
        person.callOnTimeout([&] {
            QProgressDialog* window = RunWindow();
            if (!window) return;
            shown = window->labelText();
            stopping.start();
            StopRun(*window, GetParam().how, Translate("Cancelar"));
        });
        person.start(500);
        LoopProbe probe;
        main->Action(command)->trigger();
        probe.timer.stop();
        ASSERT_TRUE(stopping.isValid()) << command << ": no run's window";
        EXPECT_LT(stopping.elapsed(), 5000) << command << ": ends at once";
        EXPECT_EQ(shown, Translate("Conectando con el servidor %1...").arg(address + collection));
        EXPECT_GT(probe.ticks, 20) << command;
        ASSERT_EQ(Messages().size(), before + 1) << command << ": one message, no set-up question";
        EXPECT_TRUE(Messages().back().startsWith(Translate("La sincronización no se ha completado.") + "\n\n" +
                                                  Translate("Cancelado.")))
            << Messages().back().toStdString();
    }
    EXPECT_EQ(Linked(), 0);
    EXPECT_FALSE(main->SyncRunning);
}

INSTANTIATE_TEST_SUITE_P(Languages, SyncRunWindow,
                         ::testing::Values(RunCase{"Español", Stop::Cancelar}, RunCase{"Català", Stop::Escape}),
                         [](const auto& info) { return std::string(info.param.how == Stop::Escape ? "EscapeInCatalan" : "CancelarInSpanish"); });

}  // namespace
