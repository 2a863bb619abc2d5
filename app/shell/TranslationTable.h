#pragma once
// The translation table: each user-interface text, written in Spanish, looked up by
// its Spanish form (column Native) and answered in the column of a language. Read
// once into memory and searched there.
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <vector>

class TranslationTable {
public:
    // Reads table Idioma of `database`; false, with the reason in *error, when it cannot.
    bool Load(const QSqlDatabase& database, QString* error = nullptr);
    bool IsLoaded() const { return loaded_; }

    // `text` in `language`. A text not found is looked up again without its colons,
    // and when that fails too it is returned without its colons. An empty cell gives an
    // empty text. A language with no column of its own reads the Spanish column.
    QString Translate(const QString& text, const QString& language) const;
    // `text` in every language of the table (none when it is not there).
    QStringList TranslateAll(const QString& text) const;
    // The Spanish text (column Native) whose cell in `language` reads `shown`: the source
    // of a text shown in that language; empty when no cell reads so.
    QString SourceOf(const QString& shown, const QString& language) const;

private:
    int columnOf(const QString& language) const;

    bool loaded_ = false;
    QStringList languages_;                 // column names after Native
    QHash<QString, qsizetype> rowOf_;       // Native -> first row holding it
    std::vector<QStringList> rows_;         // the language cells of each row
    QStringList natives_;                   // the Native cell of each row
    mutable QHash<int, QHash<QString, QString>> sourceOf_;   // per column: cell -> Native, built when first asked
};
