/*
 * Turns a cfg.ini connection string into ConnectionParams: splitPairs cuts the text into
 * name/value pairs with names trimmed and lower-cased, and parseConnectionString reads them as
 * either the Jet/ACE provider form, which always means a SQLite file, or the driver form with
 * database, host, port, user, password and options. Each refusal puts a message passed through
 * DataText into *error when error is not null.
 */
#include "platform/data/ConnectionString.h"

#include "platform/data/DataText.h"

#include <QHash>

namespace {

constexpr qsizetype kMaxLength = 4096;   // a connection string is a line of cfg.ini

// "name=value;name='value; with semicolon';..." into lower-case names and values.
bool splitPairs(const QString& text, QHash<QString, QString>& pairs, QString* error) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
        // No "=" before the next ";" (or none at all): the part is only allowed to be blank, so
        // "Driver=QSQLITE;;" or a trailing ";" passes while "Driver=QSQLITE;x" fails.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A part without "=": only blanks are allowed there.
            const QString rest = text.mid(i, semi < 0 ? n - i : semi - i).trimmed();
            if (!rest.isEmpty()) {
                if (error)
                    *error = DataText(QStringLiteral("Parte de la cadena de conexión sin '=': %1")).arg(rest);
                return false;
            }
            i = semi < 0 ? n : semi + 1;
            continue;
        }
        const QString name = text.mid(i, eq - i).trimmed().toLower();
        qsizetype j = eq + 1;
        while (j < n && text[j].isSpace())
            ++j;
        QString value;
        // A quoted value runs to the next quote of the same kind, so "Data Source='a;b.db'
        // x;Host=h" gives "a;b.db": the ";" inside is kept and whatever follows the closing quote
        // up to the next ";" is dropped.
        if (j < n && (text[j] == u'"' || text[j] == u'\'')) {
            const QChar quote = text[j];
            const qsizetype close = text.indexOf(quote, j + 1);
            if (close < 0) {
                if (error)
                    *error = DataText(QStringLiteral("La cadena de conexión tiene unas comillas sin cerrar."));
                return false;
            }
            value = text.mid(j + 1, close - j - 1);
            j = close + 1;
            const qsizetype next = text.indexOf(u';', j);
            i = next < 0 ? n : next + 1;
        } else {
            const qsizetype next = text.indexOf(u';', j);
            value = text.mid(j, (next < 0 ? n : next) - j).trimmed();
            i = next < 0 ? n : next + 1;
        }
        // A name given twice keeps its last value, since QHash::insert replaces.
        pairs.insert(name, value);
    }
    return true;
}

QString filePath(QString path) {
    // The path arrives as a copy, so replacing in place leaves the caller's string alone.
    return path.replace(u'\\', u'/');
}

bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

} // namespace

bool parseConnectionString(const QString& text, ConnectionParams& params, QString* error) {
    // Reset first, so no field from an earlier parse survives into this one.
    params = ConnectionParams{};
    if (text.trimmed().isEmpty())
        return fail(error, DataText(QStringLiteral("La cadena de conexión está vacía.")));
    if (text.size() > kMaxLength)
        return fail(error, DataText(QStringLiteral("La cadena de conexión es demasiado larga.")));
    QHash<QString, QString> pairs;
    if (!splitPairs(text, pairs, error))
        return false;

    // Once a provider is named, the driver form's names are not read; only "data source" is.
    if (pairs.contains(u"provider"_qs)) {
        const QString provider = pairs.value(u"provider"_qs);
        if (!provider.startsWith(u"Microsoft.Jet.OLEDB"_qs, Qt::CaseInsensitive) &&
            !provider.startsWith(u"Microsoft.ACE.OLEDB"_qs, Qt::CaseInsensitive))
            return fail(error, DataText(QStringLiteral("Proveedor desconocido: %1")).arg(provider));
        params.driver = u"QSQLITE"_qs;
        params.database = filePath(pairs.value(u"data source"_qs));
        if (params.database.isEmpty())
            return fail(error, DataText(QStringLiteral("La cadena de conexión no indica el origen de datos.")));
        return true;
    }

    QString driver = pairs.value(u"driver"_qs).toUpper();
    // QMARIADB is taken as QMYSQL before the check, so both names pass it.
    if (driver == u"QMARIADB"_qs)
        driver = u"QMYSQL"_qs;
    if (driver != u"QSQLITE"_qs && driver != u"QMYSQL"_qs && driver != u"QODBC"_qs)
        return fail(error, driver.isEmpty()
                               ? DataText(QStringLiteral("La cadena de conexión no indica el controlador."))
                               : DataText(QStringLiteral("Controlador desconocido: %1")).arg(driver));
    params.driver = driver;
    params.database = pairs.value(u"database"_qs);
    if (driver == u"QSQLITE"_qs)
        params.database = filePath(params.database);
    if (params.database.isEmpty())
        return fail(error, DataText(QStringLiteral("La cadena de conexión no indica la base de datos.")));
    params.host = pairs.value(u"host"_qs);
    const QString port = pairs.value(u"port"_qs);
    if (!port.isEmpty()) {
        bool ok = false;
        params.port = port.toInt(&ok);
        // The port must be a whole number from 1 to 65535: "0", "70000" or "80a" is refused, while
        // no port at all keeps 0, the driver's default.
        if (!ok || params.port <= 0 || params.port > 65535)
            return fail(error, DataText(QStringLiteral("Puerto no válido: %1")).arg(port));
    }
    // Checked with contains, so "User=" with an empty value wins over a UID given alongside; the
    // same holds for Password over PWD.
    params.user = pairs.contains(u"user"_qs) ? pairs.value(u"user"_qs) : pairs.value(u"uid"_qs);
    params.password = pairs.contains(u"password"_qs) ? pairs.value(u"password"_qs) : pairs.value(u"pwd"_qs);
    params.options = pairs.value(u"options"_qs);
    return true;
}
