#pragma once
// Keys typed into a view of a DatasetModel's rows where no editor opens on them: the next
// row whose cell in the view's column begins with the keys typed so far, as a row shows
// it and without regard to case or accents, looked for over the rows in memory. Keys
// typed within the keyboard's interval of the last one's answer add to the text (timed
// from the answer, so a key typed while the one before was looked for still belongs to
// it); a new text starts after the current row, a longer one on it, and the same key
// again goes on to the next row that begins with it.
#include <QElapsedTimer>
#include <QString>

class DatasetModel;

class RowKeySearch {
public:
    // The row to go to for `keys` typed with `currentRow` current (-1: none) and `column`
    // searched; -1 when no row begins with the text, and the current row stays.
    int Next(const DatasetModel& model, const QString& keys, int currentRow, int column);

private:
    QString typed_;
    QElapsedTimer sinceTyped_;
};
