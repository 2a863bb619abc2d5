#include "RadicaleServer.h"

#include "peers/RunProgram.h"
#include "peers/ServerPort.h"

#include <QFile>
#include <QThread>

namespace {

// Radicale with the test's host, storage folder and optional plain-text users file. A killed
// server's writes survive in the system's cache, so it does not flush each item to the disk:
// that would only make every request wait for it.
const char* const kServe = R"(
import sys
from radicale import config, server
hosts, folder = sys.argv[1], sys.argv[2]
auth = {"type": "none"}
if len(sys.argv) > 3:
    auth = {"type": "htpasswd", "htpasswd_filename": sys.argv[3], "htpasswd_encryption": "plain"}
configuration = config.load()
configuration.update({"server": {"hosts": hosts}, "storage": {"filesystem_folder": folder}, "auth": auth}, "arguments")
configuration.update({"storage": {"_filesystem_fsync": "False"}}, "test", privileged=True)
server.serve(configuration)
)";

// MKCOL with the resource type of a calendar or an address book, as a client would send it.
const char* const kMakeCollection = R"(
import sys, urllib.request, urllib.error
url, kind = sys.argv[1], sys.argv[2]
try:  # the owner's folder first; it may be there already
    urllib.request.urlopen(urllib.request.Request(url.rstrip('/').rsplit('/', 1)[0] + '/', method='MKCOL'))
except urllib.error.HTTPError:
    pass
ns = 'xmlns:C="urn:ietf:params:xml:ns:caldav"' if kind == 'calendar' else 'xmlns:C="urn:ietf:params:xml:ns:carddav"'
rtype = '<C:calendar/>' if kind == 'calendar' else '<C:addressbook/>'
body = ('<?xml version="1.0"?><D:mkcol xmlns:D="DAV:" %s><D:set><D:prop><D:resourcetype><D:collection/>%s'
        '</D:resourcetype></D:prop></D:set></D:mkcol>' % (ns, rtype)).encode()
req = urllib.request.Request(url, data=body, method='MKCOL', headers={'Content-Type': 'application/xml'})
print(urllib.request.urlopen(req).status)
)";

}  // namespace

RadicaleServer::RadicaleServer(const QByteArray& htpasswd) : auth_(!htpasswd.isEmpty()) {
    QFile users(dir_.filePath(QStringLiteral("users")));
    if (auth_ && users.open(QIODevice::WriteOnly)) users.write(htpasswd);
}

RadicaleServer::~RadicaleServer() { kill(); }

bool RadicaleServer::start() {
    // Another fixture may draw the same port and bind it first: Radicale then ends, and
    // another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = reservedServerPort();
        QStringList arguments = {QStringLiteral("-c"), QString::fromLatin1(kServe), QStringLiteral("127.0.0.1:%1").arg(port_),
                                 dir_.filePath(QStringLiteral("storage"))};
        if (auth_) arguments << dir_.filePath(QStringLiteral("users"));
        process_.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!process_.waitForStarted(5000)) return false;
        for (int wait = 0; wait < 600 && process_.state() == QProcess::Running; ++wait) {
            if (listensIn(pid_t(process_.processId()), quint16(port_))) return true;
            QThread::msleep(100);
        }
        kill();
    }
    return false;
}

void RadicaleServer::kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

QUrl RadicaleServer::url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)); }

bool RadicaleServer::makeCollection(const QString& path, bool calendar) {
    const ProgramResult made = runProgram(QStringLiteral("/usr/bin/python3"),
                                          {QStringLiteral("-c"), QString::fromLatin1(kMakeCollection), url(path).toString(),
                                           calendar ? QStringLiteral("calendar") : QStringLiteral("addressbook")});
    return made.exitCode == 0 && made.out.trimmed() == QLatin1String("201");
}
