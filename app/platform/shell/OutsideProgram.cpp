#include "platform/shell/OutsideProgram.h"

#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/FailureReason.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// A program that keeps writing while it runs (a viewer started by the opener inherits its
// error output) must not fill memory: its last words are the ones that tell.
constexpr qsizetype kOutsideWordsKept = 4096;
constexpr qsizetype kOutsideLinesKept = 2;

int& OutsideRunningCount() {   // touched on the event loop's thread only
    static int running = 0;
    return running;
}

// A result known at once still comes back through the event loop, as any other does.
void DeliverOutsideResult(QObject* context, OutsideDone done, OutsideResult result) {
    ++OutsideRunningCount();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [asker = QPointer<QObject>(context), done = std::move(done), result = std::move(result)] {
            if (asker) done(result);
            --OutsideRunningCount();
        },
        Qt::QueuedConnection);
}

// The opener tries program after program and says so for each; its last lines say why it
// gave up.
QString OutsideExitWords(const QProcess& process, const QByteArray& errorOutput) {
    const QStringList lines = QString::fromLocal8Bit(errorOutput).split(u'\n', Qt::SkipEmptyParts);
    QString words = lines.mid(std::max<qsizetype>(0, lines.size() - kOutsideLinesKept)).join(u'\n');
    if (!words.isEmpty()) words += u'\n';
    if (process.exitStatus() == QProcess::CrashExit)
        return words + QStringLiteral("%1: ended by a signal").arg(process.program());
    return words + QStringLiteral("%1: exit status %2").arg(process.program()).arg(process.exitCode());
}

}  // namespace

void OpenWithDesktop(const QUrl& target, QObject* context, OutsideDone done) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        DeliverOutsideResult(context, std::move(done), {false, QStringLiteral("xdg-open: not found on PATH")});
        return;
    }
    // The process belongs to the program, not to the window that asked: a window closed
    // meanwhile leaves the opener to finish its work.
    auto* process = new QProcess(QCoreApplication::instance());
    auto errorOutput = std::make_shared<QByteArray>();
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errorOutput] {
        errorOutput->append(process->readAllStandardError());
        if (errorOutput->size() > kOutsideWordsKept) errorOutput->remove(0, errorOutput->size() - kOutsideWordsKept);
    });
    QObject::connect(process, &QProcess::finished, context, [process, errorOutput, done] {
        errorOutput->append(process->readAllStandardError());
        const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        done({opened, opened ? QString() : OutsideExitWords(*process, errorOutput->right(kOutsideWordsKept))});
    });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done({false, QStringLiteral("%1: %2").arg(process->program(), process->errorString())});
    });
    QObject::connect(process, &QProcess::finished, process, [process] {
        --OutsideRunningCount();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        --OutsideRunningCount();
        process->deleteLater();
    });
    ++OutsideRunningCount();
    process->start(opener, {target.isLocalFile() ? target.toLocalFile() : target.toString(QUrl::FullyEncoded)});
}

int OutsideProgramsRunning() { return OutsideRunningCount(); }

void OpenLinkSaid(const QUrl& link, QObject* context) {
    OpenWithDesktop(link, context, [link](const OutsideResult& opened) {
        if (opened.done) return;
        const bool mail = link.scheme() == QStringLiteral("mailto");
        const QString text = link.isLocalFile()
            ? QStringLiteral("No se puede abrir el documento: ningún programa del escritorio lo ha abierto. El archivo es:")
            : mail ? QStringLiteral("No se ha podido pasar el mensaje al programa de correo del sistema: no hay ningún "
                                    "programa de correo configurado en el escritorio.")
                   : QStringLiteral("No se puede abrir la página: no hay ningún navegador configurado para abrirla. "
                                    "Su dirección es:");
        const QString shown = link.isLocalFile() ? QDir::toNativeSeparators(link.toLocalFile()) : link.toString();
        // The opener's own words, in the system's language, go behind the details.
        ShowMessageDlg(WithDetails(translate(text) + QStringLiteral("\n\n") + shown, opened.words), MsgKind::Error,
                       MsgButtons::Ok);
    });
}

void RunOutside(std::function<OutsideResult()> work, QObject* context, OutsideDone done) {
    auto result = std::make_shared<OutsideResult>();
    // Not owned by anything: a program that ends first does not wait for the thread, and
    // a window closed meanwhile only loses the connection below.
    QThread* thread = QThread::create([work = std::move(work), result] { *result = work(); });
    QObject::connect(thread, &QThread::finished, context, [result, done = std::move(done)] { done(*result); });
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        --OutsideRunningCount();
        thread->deleteLater();
    });
    ++OutsideRunningCount();
    thread->start();
}
