// Any text as an upgrade script, and as a client filter expression over an open
// dataset whose rows hold every kind of value, so the filter is evaluated too.
#include "maintenance/DatabaseUpgrade.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

// Kept for the whole process and never destroyed: Qt's database registry may be gone
// before the statics of this file would be.
Dataset& openDataset() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    static auto* db = new Connection;
    static auto* dataset = new Dataset(db);
    (void)app;
    if (!dataset->isOpen()) {
        if (!db->openSqliteFile(QStringLiteral(":memory:"), Connection::Create::IfMissing)) __builtin_trap();
        for (const char* sql : {
                 "CREATE TABLE T (ID INTEGER PRIMARY KEY, Nombre VARCHAR(50), Activo BOOLEAN,"
                 " Fecha DATETIME, Importe DOUBLE, Datos BLOB, ParentID INTEGER)",
                 "INSERT INTO T VALUES (1, 'It''s', 1, '2020-01-02 03:04:05', 1.5, x'00ff', NULL),"
                 " (2, NULL, 0, NULL, -2, NULL, 1), (3, 'Reunión', NULL, 'x', NULL, x'', 2)"})
            if (!db->execute(sql)) __builtin_trap();
        dataset->setSql("SELECT * FROM T");
        if (!dataset->open()) __builtin_trap();
        dataset->setFiltered(true);
    }
    return *dataset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    SplitUpgradeScript(text);
    Dataset& dataset = openDataset();
    if (dataset.setFilter(text)) {
        const int count = dataset.recordCount();
        int seen = 0;
        for (dataset.first(); !dataset.eof(); dataset.next()) ++seen;
        if (seen != count || count > 3) __builtin_trap();
        dataset.setFilter(QString());
    }
    return 0;
}
