/*
 * Describes each small table: which columns tie its rows in different languages together
 * (sameRecord), how other tables name a row, and which tables hold its numbers. Each way of naming
 * a row is given as a count query, the columns it binds, a noun and a follow-up update. RowOf
 * takes from a record the columns these need. The other functions build SQL from them to count
 * uses, delete the other languages' rows, carry a changed row to its siblings and referrers, and
 * raise a proposed number.
 */
#include "masterdata/MasterDataReferences.h"

#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"

#include <QStringList>

// An activity is the same across languages by ID_ACTIVIDADES and Color, and an event names it by
// Color; its follow-up update binds the new color, then the old one.
const MasterDataTable kActivitiesTable{
    "ACTIVIDADES",
    {"ID_ACTIVIDADES", "Color"},
    {{"SELECT COUNT(*) FROM EVENTOS WHERE Color = ?", {"Color"}, "Eventos",
      "UPDATE EVENTOS SET Color = ? WHERE Color = ?"}},
    {}};

// Classes are told apart by number in every language: a number any language's class or
// any contact holds is never proposed for another class.
const MasterDataTable kContactClassesTable{
    "CONTACTOS_TIPOS",
    {"ID_CONTACTOS_TIPOS"},
    {{"SELECT COUNT(*) FROM CONTACTOS WHERE ID_CONTACTOS_TIPOS = ?", {"ID_CONTACTOS_TIPOS"}, "Contactos",
      "UPDATE CONTACTOS SET ID_CONTACTOS_TIPOS = ? WHERE ID_CONTACTOS_TIPOS = ?"}},
    {{"CONTACTOS_TIPOS", "ID_CONTACTOS_TIPOS"}, {"CONTACTOS", "ID_CONTACTOS_TIPOS"}}};

// Countries have no sameRecord columns, so their language rows are neither deleted nor changed
// together. Provinces name a country by ID_PAISES, and contacts name it by its Nombre.
const MasterDataTable kCountriesTable{
    "PAISES",
    {},
    {{"SELECT COUNT(*) FROM PROVINCIAS WHERE ID_PAISES = ?", {"ID_PAISES"}, "Provincias",
      "UPDATE PROVINCIAS SET ID_PAISES = ? WHERE ID_PAISES = ?"},
     {"SELECT COUNT(*) FROM CONTACTOS WHERE Pais = ?", {"Nombre"}, "Contactos", "UPDATE CONTACTOS SET Pais = ? WHERE Pais = ?"}},
    {}};

// A contact names a province by its name and the name of its country.
const MasterDataTable kProvincesTable{
    "PROVINCIAS",
    {},
    {{"SELECT COUNT(*) FROM CONTACTOS WHERE Provincia = ? AND Pais IN (SELECT Nombre FROM PAISES WHERE ID_PAISES = ?)",
      {"Nombre", "ID_PAISES"},
      "Contactos",
      "UPDATE CONTACTOS SET Provincia = ?, Pais = (SELECT MIN(Nombre) FROM PAISES WHERE ID_PAISES = ?) "
      "WHERE Provincia = ? AND Pais IN (SELECT Nombre FROM PAISES WHERE ID_PAISES = ?)"}},
    {}};

MasterDataRow RowOf(const MasterDataTable& table, const Dataset& record) {
    MasterDataRow row;
    const auto keep = [&](const char* column) {
        const QString name = QString::fromLatin1(column);
        row.insert(name, record.value(name));
    };
    keep("ID_IDIOMAS");
    // ID_IDIOMAS is always kept, since deletion and FollowChangedRow use the row's language.
    for (const char* column : table.sameRecord) keep(column);
    for (const MasterDataReference& reference : table.references)
        for (const char* column : reference.columns) keep(column);
    return row;
}

bool DescribeUses(Connection& db, const MasterDataTable& table, const MasterDataRow& row, QString& uses,
                  QString& error) {
    QStringList counted;
    for (const MasterDataReference& reference : table.references) {
        QVector<QVariant> values;
        for (const char* column : reference.columns) values << row.value(QString::fromLatin1(column));
        const QVariant count = db.scalar(QString::fromLatin1(reference.countSql), values);
        // An invalid result is taken as a failed query and stops the count.
        if (!count.isValid()) {
            error = db.lastError();
            return false;
        }
        // Only references that have uses are listed, as in "Provincias: 3, Contactos: 12"; an
        // empty text means nothing names the row.
        if (count.toLongLong() > 0)
            counted << translate(QString::fromLatin1(reference.noun)) + QStringLiteral(": ") + count.toString();
    }
    uses = counted.join(QStringLiteral(", "));
    return true;
}

QString InUseRefusal(const QString& name, const QString& uses) {
    return translate(QStringLiteral("No se puede eliminar «%1» mientras otros registros lo usan (%2). "
                                    "Cámbielos antes de eliminarlo."))
        .arg(name, uses);
}

bool DeleteOtherLanguagesRows(Connection& db, const MasterDataTable& table, const MasterDataRow& row,
                              const QString& language, QString& error) {
    // A table without sameRecord columns has no rows in other languages to take along.
    if (table.sameRecord.empty()) return true;
    // For contact classes this builds "DELETE FROM CONTACTOS_TIPOS WHERE ID_IDIOMAS <> ? AND
    // ID_CONTACTOS_TIPOS = ?", bound to the spared language and the row's number.
    QString sql = QStringLiteral("DELETE FROM %1 WHERE ID_IDIOMAS <> ?").arg(QString::fromLatin1(table.table));
    QVector<QVariant> values{language};
    for (const char* column : table.sameRecord) {
        sql += QStringLiteral(" AND %1 = ?").arg(QString::fromLatin1(column));
        values << row.value(QString::fromLatin1(column));
    }
    if (db.execute(sql, values)) return true;
    error = db.lastError();
    return false;
}

bool RaisePastHeldNumbers(Connection& db, const MasterDataTable& table, qint64& number, QString& error) {
    for (const auto& [holder, column] : table.numbersHeldBy) {
        const QVariant highest =
            db.scalar(QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM %2").arg(QString::fromLatin1(column), QString::fromLatin1(holder)));
        if (!highest.isValid()) {
            error = db.lastError();
            return false;
        }
        // Each holder can only raise the number, so their order does not matter: 4, with highest
        // values of 5 and 2, gives 6. COALESCE makes an empty holder count as 0.
        if (highest.toLongLong() >= number) number = highest.toLongLong() + 1;
    }
    return true;
}

namespace {

// Values are compared as text, so the same value read once as a number and once as a string is not
// a change.
bool differ(const MasterDataRow& before, const MasterDataRow& after, const std::vector<const char*>& columns) {
    for (const char* column : columns) {
        const QString name = QString::fromLatin1(column);
        if (before.value(name).toString() != after.value(name).toString()) return true;
    }
    return false;
}

}  // namespace

bool FollowChangedRow(Connection& db, const MasterDataTable& table, const MasterDataRow& before,
                      const MasterDataRow& after, QString& error) {
    const auto run = [&](const QString& sql, const QVector<QVariant>& values) {
        if (db.execute(sql, values)) return true;
        error = db.lastError();
        return false;
    };
    // Sibling rows go first. For activities this builds "UPDATE ACTIVIDADES SET ID_ACTIVIDADES =
    // ?, Color = ? WHERE ID_IDIOMAS <> ? AND ID_ACTIVIDADES = ? AND Color = ?", binding the new
    // values, the row's language and then the old values.
    if (!table.sameRecord.empty() && differ(before, after, table.sameRecord)) {
        QStringList set, where;
        QVector<QVariant> values;
        for (const char* column : table.sameRecord) {
            set << QStringLiteral("%1 = ?").arg(QString::fromLatin1(column));
            values << after.value(QString::fromLatin1(column));
        }
        values << after.value(QStringLiteral("ID_IDIOMAS"));
        for (const char* column : table.sameRecord) {
            where << QStringLiteral("%1 = ?").arg(QString::fromLatin1(column));
            values << before.value(QString::fromLatin1(column));
        }
        if (!run(QStringLiteral("UPDATE %1 SET %2 WHERE ID_IDIOMAS <> ? AND %3")
                     .arg(QString::fromLatin1(table.table), set.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND "))),
                 values))
            return false;
    }
    for (const MasterDataReference& reference : table.references) {
        if (!differ(before, after, reference.columns)) continue;
        QVector<QVariant> values;
        // Each follow-up binds the new values of its columns and then the old ones, as the
        // provinces' update expects: new name, new country, old name, old country.
        for (const MasterDataRow* row : {&after, &before})
            for (const char* column : reference.columns) values << row->value(QString::fromLatin1(column));
        // The first failing statement stops the rest and leaves the database's error.
        if (!run(QString::fromLatin1(reference.followSql), values)) return false;
    }
    return true;
}
