/*
 * Reads table Idioma into memory and answers look-ups from there. Load fills rows_ with each row's
 * language cells (French cells respaced), natives_ with each row's Native cell, and rowOf_ with
 * the first row of each Native text. Translate and TranslateAll search rowOf_ by the Spanish text,
 * and columnOf maps a language name to its place in each row. SourceOf goes the other way: the
 * first time a column is asked, it builds a cell-to-Native map for that column and keeps it in the
 * mutable sourceOf_. Until Load succeeds, the tables are empty and every look-up finds nothing.
 */
#include "shell/TranslationTable.h"
#include "platform/data/FailureReason.h"
#include "shell/Language.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
const QString kNative = QStringLiteral("Native");

// French sets a space before its high punctuation and inside its quotes; a no-break one
// keeps a wrapped label from putting the colon on a line of its own.
QString FrenchSpacing(QString text)
{
    static const QRegularExpression beforeMark(QStringLiteral(" ([:;?!»])"));
    static const QRegularExpression afterQuote(QStringLiteral("« "));
    text.replace(beforeMark, QStringLiteral("\u00A0\\1"));
    text.replace(afterQuote, QStringLiteral("«\u00A0"));
    return text;
}
}  // namespace

bool TranslationTable::Load(const QSqlDatabase& database, QString* error)
{
    // Everything is cleared first, including the cached reverse maps, so a second or failed Load
    // keeps no rows of the former table; loaded_ stays false on every failure path.
    loaded_ = false;
    languages_.clear();
    rowOf_.clear();
    rows_.clear();
    natives_.clear();
    sourceOf_.clear();

    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT * FROM Idioma"))) {
        if (error)
            *error = DriverText(query.lastError());
        return false;
    }
    const QSqlRecord record = query.record();
    // Native is found by name, so it may sit anywhere; the other columns keep their table order,
    // and a language's index in languages_ is the index of its cell in every row.
    const int nativeColumn = record.indexOf(kNative);
    if (nativeColumn < 0) {
        if (error)
            *error = QStringLiteral("Idioma has no column Native");
        return false;
    }
    std::vector<int> languageColumns;
    int frenchColumn = -1;
    for (int i = 0; i < record.count(); ++i) {
        if (i == nativeColumn)
            continue;
        // The French column is recognised only by this exact field name; every other column is
        // copied unchanged.
        if (record.fieldName(i) == QStringLiteral("Français"))
            frenchColumn = i;
        languages_ << record.fieldName(i);
        languageColumns.push_back(i);
    }
    while (query.next()) {
        QStringList cells;
        cells.reserve(qsizetype(languageColumns.size()));
        for (int column : languageColumns)
            cells << (column == frenchColumn ? FrenchSpacing(query.value(column).toString())
                                             : query.value(column).toString());
        const QString native = query.value(nativeColumn).toString();
        // With duplicate Native texts only the first row is reachable through rowOf_, but the
        // later rows are still stored and SourceOf sees them.
        if (!rowOf_.contains(native))
            rowOf_.insert(native, qsizetype(rows_.size()));
        rows_.push_back(std::move(cells));
        natives_ << native;
    }
    loaded_ = true;
    return true;
}

int TranslationTable::columnOf(const QString& language) const
{
    // An empty language means Spanish, and an unknown one also falls back to the Spanish column;
    // the result is -1 only when the table has no Spanish column.
    const int column = int(languages_.indexOf(language.isEmpty() ? kSpanishLanguage : language));
    return column >= 0 ? column : int(languages_.indexOf(kSpanishLanguage));
}

QString TranslationTable::Translate(const QString& text, const QString& language) const
{
    // The colon-free form serves both as the second key and as the answer when nothing matches:
    // "Nombre:" missing but "Nombre" present gives the cell of "Nombre", with no colon added back.
    QString withoutColons = text;
    withoutColons.remove(u':');
    const int column = columnOf(language);
    if (column < 0)
        return withoutColons;
    for (const QString& key : {text, withoutColons}) {
        const auto row = rowOf_.constFind(key);
        if (row != rowOf_.cend())
            return rows_[size_t(*row)][column];
    }
    return withoutColons;
}

QStringList TranslationTable::TranslateAll(const QString& text) const
{
    const auto row = rowOf_.constFind(text);
    return row == rowOf_.cend() ? QStringList() : rows_[size_t(*row)];
}

QString TranslationTable::SourceOf(const QString& shown, const QString& language) const
{
    const int column = columnOf(language);
    if (column < 0 || shown.isEmpty())
        return {};
    // The map for a column is built on the first call inside a const method, which is why
    // sourceOf_ is mutable.
    auto sources = sourceOf_.find(column);
    if (sources == sourceOf_.end()) {
        sources = sourceOf_.insert(column, {});
        // The first row of a cell wins, as in Translate.
        for (size_t row = 0; row < rows_.size(); ++row)
            if (!sources->contains(rows_[row][column]))
                sources->insert(rows_[row][column], natives_[qsizetype(row)]);
    }
    // A shown text that is no cell of the column yields an empty string.
    return sources->value(shown);
}
