#pragma once
// What refers to the rows of the small tables, and by what: contacts hold a class by its
// number and their country and province by name, provinces hold their country by code,
// events hold their activity by its colour. A row that records refer to is not deleted
// unseen, and a number records still hold is not given to a new row; what names a row
// follows it when the row's code or name changes. A class or an activity is one record
// across its rows in every language: a deletion or a change takes them all.
#include <QHash>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class Connection;
class Dataset;

struct MasterDataReference {
    const char* countSql;              // counts the records that name the row
    std::vector<const char*> columns;  // the row's columns bound to its parameters, in order
    const char* noun;                  // the referring records, in Spanish ("Contactos")
    const char* followSql;             // makes them name the row's new values: binds `columns`
                                       // as stored now, then as they were read
};

struct MasterDataTable {
    const char* table;
    // The columns that, equal, make a row of another language the same record; none when
    // each row is a record of its own.
    std::vector<const char*> sameRecord;
    std::vector<MasterDataReference> references;
    // (table, column) whose whole numbers a new row's number stays above.
    std::vector<std::pair<const char*, const char*>> numbersHeldBy;
};

extern const MasterDataTable kActivitiesTable;
extern const MasterDataTable kContactClassesTable;
extern const MasterDataTable kCountriesTable;
extern const MasterDataTable kProvincesTable;

// The row's values of every column the table's rules read.
using MasterDataRow = QHash<QString, QVariant>;
MasterDataRow RowOf(const MasterDataTable& table, const Dataset& record);

// The records that name the row, as "Contactos: 3, Provincias: 1" in the user's language,
// empty when none does; false, with the database's message in `error`, when it cannot count.
bool DescribeUses(Connection& db, const MasterDataTable& table, const MasterDataRow& row, QString& uses,
                  QString& error);

// The refusal of deleting `name` while `uses` name it, in the user's language.
QString InUseRefusal(const QString& name, const QString& uses);

// The record's rows of every language but `language`: false, with the message, when the
// database refuses.
bool DeleteOtherLanguagesRows(Connection& db, const MasterDataTable& table, const MasterDataRow& row,
                              const QString& language, QString& error);

// The row, read as `before`, is stored as `after`: the record's rows of the other languages
// and every record that names it follow the values that changed. False, with the message,
// when the database refuses.
bool FollowChangedRow(Connection& db, const MasterDataTable& table, const MasterDataRow& before,
                      const MasterDataRow& after, QString& error);

// `number` raised past every number the table's holders still hold; false, with the
// database's message, when it cannot read them.
bool RaisePastHeldNumbers(Connection& db, const MasterDataTable& table, qint64& number, QString& error);
