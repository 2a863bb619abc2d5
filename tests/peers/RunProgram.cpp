/*
 * Starts the program with QProcess, writes the input, and waits for it to end. If it fails to
 * start or runs past the timeout, the result keeps exitCode -1 with the reason in err; otherwise
 * both outputs are decoded as UTF-8.
 */
#include "peers/RunProgram.h"

#include <QProcess>

ProgramResult runProgram(const QString& program, const QStringList& arguments,
                         const QByteArray& input, int timeoutMs, const QStringList& environment) {
    ProgramResult result;
    QProcess process;
    if (!environment.isEmpty())
        process.setEnvironment(QProcess::systemEnvironment() + environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString();
        return result;
    }
    if (!input.isEmpty())
        process.write(input);
    // Closing standard input even when there is no input lets a program that reads it see end of
    // file instead of waiting.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("timed out");
        return result;
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    // A crash also gives -1, the same as a timeout.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
