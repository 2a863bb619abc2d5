#pragma once
// An item changed on both sides since the last run: the newer side's copy replaced the
// other's whole. Each field in which the two copies differed is kept with the value that
// gave way, so the user can put it back by hand.
#include <QList>
#include <QString>

struct ReplacedValue {
    QString field;   // its caption, in Spanish
    QString lost;    // the value that gave way, as the user reads it
};

struct ReplacedItem {
    QString name;    // as the item is called now
    QList<ReplacedValue> values;
};

// A text as both sides read it, line ends and trailing blanks aside: the program ends its
// lines with CR LF, iCalendar and vCard with LF.
QString NormalisedText(QString text);

// Adds `field` with `lost` when it says something else than `kept` and, when `base` (the
// value both sides last held) is given, than `base`: a value its side never changed is no loss.
void AddWhenReplaced(QList<ReplacedValue>& values, const QString& field, const QString& lost, const QString& kept,
                     const QString* base = nullptr);
