// Makes the database files of an installation from their text sources:
//   plandora_dbfiles version  OUT.mdb SCRIPT.sql...     numbered upgrade scripts -> Version.mdb
//   plandora_dbfiles idioma   OUT.mdb idioma.tsv         translations -> idioma.mdb
//   plandora_dbfiles database OUT.mdb bootstrap.sql Version.mdb
//                                                        a fresh DB.mdb, made by the upgrader
//   plandora_dbfiles database "Driver=QMYSQL;Database=..;Host=..;User=..;Password=.." bootstrap.sql Version.mdb
//                                                        the same on a server database (one that
//                                                        holds CONFIGURACION already is upgraded)
//   plandora_dbfiles database - bootstrap.sql Version.mdb
//                                                        the connection string read from the first
//                                                        line of standard input, so that no password
//                                                        shows in the process list
// Script names are "NNNN-words[.dialect].sql": NNNN is ID_VERSION, the dialect (sqlite,
// mysql, ...) limits the script to databases of that dialect.
// Each file is written under a temporary name and renamed when complete.
#include "maintenance/DatabaseUpgrade.h"
#include "platform/data/Connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstdio>

namespace {

// Prints the message to standard error after the program's name and returns 1, so each caller can
// return it as the exit status.
int fail(const QString& message) {
    std::fprintf(stderr, "plandora_dbfiles: %s\n", qPrintable(message));
    return 1;
}

// Fails when the file cannot be opened or its bytes are not valid UTF-8; in the second case `text`
// already holds the decoded result.
bool readText(const QString& path, QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QStringDecoder utf8(QStringConverter::Utf8);
    text = utf8.decode(file.readAll());
    return !utf8.hasError();
}

// QFile::rename does not overwrite an existing file, so any earlier output is removed first; if
// the rename then fails, `out` no longer exists.
bool finish(const QString& temporary, const QString& out) {
    QFile::remove(out);
    return QFile::rename(temporary, out);
}

int makeVersion(const QString& out, const QStringList& files) {
    // The version is the leading digits and the dialect is an optional last word before ".sql",
    // upper-cased: "0042-add-column.mysql.sql" gives version 42 and dialect "MYSQL", and
    // "0007-init.sql" gives version 7 with an empty dialect.
    static const QRegularExpression name(u"^(\\d+)[^.]*(?:\\.([A-Za-z]+))?\\.sql$"_qs);
    QVector<UpgradeScript> scripts;
    for (const QString& path : files) {
        const auto m = name.match(QFileInfo(path).fileName());
        if (!m.hasMatch())
            return fail(QStringLiteral("%1: not a numbered script name").arg(path));
        UpgradeScript script;
        script.version = m.captured(1).toInt();
        script.dialect = m.captured(2).toUpper();
        if (!readText(path, script.sql))
            return fail(QStringLiteral("%1: unreadable or not UTF-8").arg(path));
        // Only numbers are compared, so "0003-a.sql" and "0003-b.sqlite.sql" clash even though
        // their dialects differ.
        for (const UpgradeScript& earlier : scripts)
            if (earlier.version == script.version)
                return fail(QStringLiteral("%1: number %2 is taken").arg(path).arg(script.version));
        scripts.append(script);
    }
    const QString temporary = out + u".tmp"_qs;
    QString error;
    if (!WriteVersionFile(temporary, scripts, &error))
        return fail(error);
    return finish(temporary, out) ? 0 : fail(QStringLiteral("cannot write %1").arg(out));
}

int makeIdioma(const QString& out, const QString& tsv) {
    QString text;
    if (!readText(tsv, text))
        return fail(QStringLiteral("%1: unreadable or not UTF-8").arg(tsv));
    // The first line is the header: its tab-separated names become the table's TEXT columns, and
    // the first of them is the primary key, so a repeated value in that column fails its insert.
    QStringList lines = text.split(u'\n');
    const QStringList header = lines.takeFirst().trimmed().split(u'\t');
    QStringList columns, marks;
    for (const QString& column : header) {
        columns.append(quoteIdentifier(SqlDialect::Sqlite, column));
        marks.append(u"?"_qs);
    }
    const QString temporary = out + u".tmp"_qs;
    // A temporary file left by an earlier failed run is removed, so the CREATE TABLE runs on a new
    // empty file.
    QFile::remove(temporary);
    Connection file;
    // If opening, creating the table or beginning the transaction fails, `ok` stays false and the
    // loop skips every line; the failure is then reported by the check after the commit.
    bool ok = file.openSqliteFile(temporary, Connection::Create::IfMissing) &&
              file.execute(u"CREATE TABLE Idioma ("_qs + columns.join(u" TEXT, "_qs) +
                           u" TEXT, PRIMARY KEY ("_qs + columns.first() + u"))"_qs) &&
              file.beginTransaction();
    const QString insert = u"INSERT INTO Idioma ("_qs + columns.join(u", "_qs) + u") VALUES ("_qs +
                           marks.join(u", "_qs) + u')';
    // Starts at 1 for the header and is incremented before each data line, so messages give the
    // line as it stands in the file.
    int lineNumber = 1;
    for (QString line : lines) {
        ++lineNumber;
        // Lines ending in "\r\n" lose their '\r'. Empty lines, including the one after a final
        // newline, are skipped.
        line.remove(u'\r');
        if (line.isEmpty() || !ok)
            continue;
        const QStringList cells = line.split(u'\t');
        // Each data line needs exactly as many cells as the header has names: "a\tb" under a
        // three-name header fails with "2 cells, 3 expected".
        if (cells.size() != header.size())
            return fail(QStringLiteral("%1:%2: %3 cells, %4 expected")
                            .arg(tsv).arg(lineNumber).arg(cells.size()).arg(header.size()));
        QVector<QVariant> values;
        for (const QString& cell : cells)
            values.append(cell);
        ok = file.execute(insert, values);
        if (!ok)
            return fail(QStringLiteral("%1:%2: %3").arg(tsv).arg(lineNumber).arg(file.lastError()));
    }
    // All rows go in one transaction, committed only when every insert succeeded.
    ok = ok && file.commit();
    if (!ok)
        return fail(file.lastError());
    // The database is closed before the temporary file is renamed to `out`.
    file.close();
    return finish(temporary, out) ? 0 : fail(QStringLiteral("cannot write %1").arg(out));
}

int makeDatabase(QString out, const QString& bootstrap, const QString& versionFile) {
    // With "-", the first line of standard input, trimmed, becomes the target in place of the
    // argument.
    if (out == u"-"_qs) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the connection string from standard input"));
        out = QString::fromUtf8(input.readLine()).trimmed();
    }
    QString bootstrapSql;
    if (!readText(bootstrap, bootstrapSql))
        return fail(QStringLiteral("%1: unreadable or not UTF-8").arg(bootstrap));
    // Any target holding "Driver=" is treated as a connection string. The server database is
    // created or upgraded in place, with no temporary name.
    if (out.contains(u"Driver="_qs, Qt::CaseInsensitive)) {
        Connection server;
        UpgradeOutcome outcome;
        if (!server.open(out))
            return fail(server.lastError());
        return CreateDatabase(server, bootstrapSql, versionFile, &outcome) ? 0 : fail(outcome.error);
    }
    const QString temporary = out + u".tmp"_qs;
    QFile::remove(temporary);
    {
        Connection file;
        if (!file.openSqliteFile(temporary, Connection::Create::IfMissing))
            return fail(file.lastError());
        UpgradeOutcome outcome;
        if (!CreateDatabase(file, bootstrapSql, versionFile, &outcome))
            return fail(outcome.error);
    }
    return finish(temporary, out) ? 0 : fail(QStringLiteral("cannot write %1").arg(out));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Each command is chosen by its first argument together with the argument count. "version"
    // takes any number of scripts after OUT.
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == u"version"_qs)
        return makeVersion(args[1], args.mid(2));
    if (args.size() == 3 && args[0] == u"idioma"_qs)
        return makeIdioma(args[1], args[2]);
    if (args.size() == 4 && args[0] == u"database"_qs)
        return makeDatabase(args[1], args[2], args[3]);
    // Wrong argument counts and unknown commands print the usage and exit with 1.
    return fail(QStringLiteral("usage: plandora_dbfiles version OUT SCRIPT... | idioma OUT TSV | "
                               "database OUT BOOTSTRAP VERSION"));
}
