#pragma once
// A stand-in for the desktop's opener: "xdg-open" first on PATH while the object lives. It
// records each file or link it is handed and ends as told: 0 when a program opened it, 3
// with xdg-open's own words on its error output when none could. Held, it waits until
// Release() before it ends, as an opener waits for the program it started.
#include "platform/shell/OutsideProgram.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class FakeOpener {
public:
    explicit FakeOpener(int exitStatus = 0, bool held = false) {
        QFile script(bin_.filePath(QStringLiteral("xdg-open")));
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "printf '%s\\n' \"$1\" >> '%1'\n"
                                    "%2"
                                    "[ %3 = 0 ] || echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                                    "exit %3\n")
                         .arg(bin_.filePath(QStringLiteral("handed")),
                              held ? QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done\n")
                                         .arg(bin_.filePath(QStringLiteral("released")))
                                   : QString())
                         .arg(exitStatus)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        previousPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin_.path()) + ':' + previousPath_);
    }
    ~FakeOpener() {
        Release();
        WaitForAll();
        qputenv("PATH", previousPath_);
    }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    QStringList Handed() const {
        QFile log(bin_.filePath(QStringLiteral("handed")));
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void Release() const {
        QFile released(bin_.filePath(QStringLiteral("released")));
        released.open(QIODevice::WriteOnly);
    }
    // Until every program handed something has ended and been answered.
    static bool WaitForAll() {
        return QTest::qWaitFor([] { return OutsideProgramsRunning() == 0; }, 60000);
    }

private:
    QTemporaryDir bin_;
    QByteArray previousPath_;
};
