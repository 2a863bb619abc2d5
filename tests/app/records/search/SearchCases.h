#pragma once
// One small table of customers and the searches run over it, the same on every
// database: the rows each search must find, by ID. Texts are chosen where SQLite's and
// MariaDB's case rules agree (MariaDB's default collation also ignores accents).
#include "records/GenericSearch.h"
#include "platform/data/KeyRangeScan.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/SqlDialect.h"

#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

struct SearchRowCase {
    const char* text;
    const char* ids;     // the IDs found, in order, joined by ","
};

inline const SearchRowCase kSearchRows[] = {
    {"ana", "1,2"},
    {"01/02/2014", "1"},
    {"no", "2,3,5,6,7"},
    {"sí", "1,4"},
    {"5", "1,2,3,4"},
    {"", "1,2,3,4,5,6,7"},          // every row with a name
    {"'", "6,7"},
    {"50%", "3"},                   // not "Rebaja 5000", nor the code 5000
    {"%", "3"},
    {"\\", "5,7"},
    {"C:\\temp", "5"},
    {"\\' OR 1=1 -- ", "7"},        // the injection finds only the row that holds it
    {"ALAVA", "1"},                 // the second text column, past case and accents
    {"zaragoza", "4"},
    {"logrono", ""},                // ñ is a letter of its own
    {"lópezálava", ""},             // never across two columns
    {"50%teruel", ""},
};

inline void CreateSearchFixture(Connection& db) {
    ASSERT_TRUE(db.execute("CREATE TABLE CLIENTES (ID INTEGER NOT NULL PRIMARY KEY, Nombre VARCHAR(50), "
                           "Alta DATETIME, Activo INTEGER, Codigo INTEGER, Ciudad VARCHAR(50))")) << db.lastError().toStdString();
    const struct { int id; const char* name; const char* since; int active; int code; const char* town; } rows[] = {
        {1, "Ana López", "2014-02-01 10:00:00", 1, 15, "Álava"},  {2, "Juana Pérez", "2015-03-04 00:00:00", 0, 5000, nullptr},
        {3, "Rebaja 50%", "2013-01-02 00:00:00", 0, 7, "Teruel"}, {4, "Rebaja 5000", nullptr, 1, -1, "ZARAGOZA"},
        {5, "C:\\temp", nullptr, 0, 20, nullptr},                 {6, "O'Brien", nullptr, 0, 30, "Logroño"},
        {7, "\\' OR 1=1 -- ", nullptr, 0, 40, "Soria"},
    };
    for (const auto& r : rows)
        ASSERT_TRUE(db.execute("INSERT INTO CLIENTES (ID, Nombre, Alta, Activo, Codigo, Ciudad) VALUES (?, ?, ?, ?, ?, ?)",
                               {r.id, QString::fromUtf8(r.name), r.since ? QVariant(QString(r.since)) : QVariant(),
                                r.active, r.code < 0 ? QVariant() : QVariant(r.code),
                                r.town ? QVariant(QString::fromUtf8(r.town)) : QVariant()}))
            << db.lastError().toStdString();
}

// The IDs a statement finds, in order, joined by ","; "error" when it does not run.
inline std::string FoundIds(Connection& db, const SearchStatement& statement) {
    Dataset dataset(&db);
    dataset.setSql(statement.sql + " ORDER BY ID");
    for (const auto& [name, value] : statement.values) dataset.setParameter(name, value);
    if (!dataset.open()) return "error: " + dataset.lastError().toStdString();
    QStringList ids;
    for (bool more = dataset.first(); more; more = dataset.next()) ids << dataset.value("ID").toString();
    return ids.join(u',').toStdString();
}

// The keys the search window's scan finds, in order, joined by ","; "error" when it could not run.
inline std::string ScannedIds(Connection& db, const QString& rows, const std::function<SearchStatement(const QString&)>& statement) {
    KeyRangeScan scan(&db);
    std::optional<std::string> ids;
    ScanForKeys(scan, statement, "ID", "ID", rows, [&ids](bool found, const std::vector<qint64>& keys) {
        QStringList listed;
        for (const qint64 key : keys) listed << QString::number(key);
        ids = found ? listed.join(u',').toStdString() : "error";
    });
    return QTest::qWaitFor([&ids] { return ids.has_value(); }, 10000) ? *ids : "no answer";
}

// Every search of the table, on the database `db` holds, through the grid's dataset; the
// keys the search window's scan finds (in ranges of the key at once where it cuts them);
// and the same search read again by the keys a scan found (listed out of order, with a key
// whose row the text does not find), as the search window reads what its scan found.
inline void ExpectSearchRows(Connection& db) {
    CreateSearchFixture(db);
    const std::vector<SearchColumn> columns = {{"Nombre", FieldKind::Text}, {"Alta", FieldKind::DateTime},
                                               {"Activo", FieldKind::Int}, {"Codigo", FieldKind::Int},
                                               {"Ciudad", FieldKind::Text}};
    ASSERT_FALSE(keyAmong(db.dialect(), "ID", ":BUSCARCLAVES").isEmpty());
    // The statement of the search by keys, as the search window writes it.
    const auto byKeys = [&db, &columns](const QString& text, const std::vector<qint64>& keys) {
        std::vector<std::pair<QString, QVariant>> lists;
        const QString within = KeysAmong(db.dialect(), "ID", keys, lists);
        SearchStatement keyed = BuildSearchStatement(db.dialect(), "SELECT * FROM CLIENTES ORDER BY ID", columns, text,
                                                     "dd/MM/yyyy", {}, within);
        keyed.values.insert(keyed.values.end(), lists.begin(), lists.end());
        return keyed;
    };
    for (const SearchRowCase& c : kSearchRows) {
        const QString text = QString::fromUtf8(c.text);
        const QString base = "SELECT * FROM CLIENTES ORDER BY ID";
        const SearchStatement statement = BuildSearchStatement(db.dialect(), base, columns, text, "dd/MM/yyyy");
        EXPECT_EQ(FoundIds(db, statement), c.ids) << "searching [" << c.text << "]: "
                                                  << DescribeStatement(statement).toStdString();
        EXPECT_EQ(ScannedIds(db, "SELECT * FROM CLIENTES", [&](const QString& range) {
                      return BuildSearchStatement(db.dialect(), base, columns, text, "dd/MM/yyyy", {}, range);
                  }), c.ids) << "scanning for [" << c.text << "]";
        std::vector<qint64> keys;
        for (const QString& id : QString(c.ids).split(u',')) keys.insert(keys.begin(), id.toLongLong());
        keys.push_back(7);
        keys.push_back(99);
        const SearchStatement keyed = byKeys(text, keys);
        EXPECT_EQ(FoundIds(db, keyed), c.ids) << "by the keys of [" << c.text << "]: "
                                              << DescribeStatement(keyed).toStdString();
        EXPECT_EQ(FoundIds(db, byKeys(text, {1})), QString(c.ids).startsWith("1,") || QString(c.ids) == "1" ? "1" : "")
            << "by the key 1 only, [" << c.text << "]";
        EXPECT_EQ(FoundIds(db, byKeys(text, {})), "") << "by no key, [" << c.text << "]";
    }
}
