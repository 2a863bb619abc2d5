/*
 * Feeds the HTML as UTF-8 to a Python script's standard input and returns its output lines, empty
 * lines dropped.
 */
#include "Outline.h"

#include <QProcess>

QStringList Outline(const QString& html) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(COMPOSER_OUTLINE_SCRIPT)});
    python.write(html.toUtf8());
    python.closeWriteChannel();
    python.waitForFinished(20000);
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}
