#pragma once
// Codes of text key columns that end in a number ("0099", "A-009", "12B3"): the next
// free code of a table, and the arithmetic on the digits. Arithmetic is integral
// (64-bit); a code whose digits do not fit gives the empty text, which callers treat
// as "no code".
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

class Connection;

// The code that follows `code`: the digits taken together count up by one and widen
// when they carry ("A-99" -> "A-100"). Empty for an empty code or one without digits.
QString NextCodeAfter(const QString& code);

// `digits` plus one, with zeros in front up to `width` ("7", 3 -> "008"). Empty when
// `digits` is empty or not a number that fits.
QString IncrementCode(const QString& digits, int width);

// Splits a code at its trailing digits: "AB-12" -> "AB-" and "12". Appends to the outputs.
void SplitCode(const QString& code, QString& prefix, QString& digits);

// Column/value pairs that a numbering query is restricted to, bound as parameters.
using CodeConditions = std::vector<std::pair<QString, QVariant>>;

// The next code of text key column `key` of `table`: among the longest keys (so "10"
// counts above "9") the greatest, then NextCodeAfter. `pattern` is a LIKE pattern such
// as "AB%" or empty. `next` is empty when no row matches or the last code has no
// successor. `table` and `key` are the program's own identifiers; the pattern and the
// condition values are bound. False, with the database's message in *error, when a
// query fails.
bool NextCodeNumber(const QString& table, const QString& key, const QString& pattern,
                    Connection& connection, const CodeConditions& conditions,
                    QString& next, QString* error = nullptr);
