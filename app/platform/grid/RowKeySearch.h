#pragma once
// Keys typed into a view of a DatasetModel's rows where no editor opens on them: the next
// row whose cell in the view's column begins with the keys typed so far, as a row shows
// it and without regard to case or accents, looked for over the rows in memory. Keys
// typed within the keyboard's interval of the last one's answer add to the text (timed
// from the answer, so a key typed while the one before was looked for still belongs to
// it); a new text starts after the current row, a longer one on it, and the same key
// again goes on to the next row that begins with it.
//
// Rows sorted by the column typed in are searched by halving them (FindRowInOrder), within the
// key. Others are looked at in steps of the window's budget (RowPace): a few thousand answer
// within the key, a million go on between the window's events, so that the window keeps
// answering. A key typed meanwhile narrows the same search, which goes on from the row it
// got to: a row that does not begin with the shorter text does not begin with the longer.
// Rows rebuilt meanwhile end the search unanswered.
#include "platform/grid/RowPace.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class DatasetModel;

class RowKeySearch {
public:
    RowKeySearch();

    // `keys` typed with `currentRow` current (-1: none) in `column`: `land` is given the row
    // to go to once it is found, within this call or later; not at all when no row begins
    // with the text, and the current row stays.
    using Land = std::function<void(int row)>;
    void Typed(const DatasetModel& model, const QString& keys, int currentRow, int column, Land land);
    bool Searching() const { return searching_; }

private:
    void step();
    void finish(int row);
    void drop();
    QPointer<const DatasetModel> model_;
    QString typed_;
    QString fallback_;   // the same key typed again: its first row, when none begins with them all
    QElapsedTimer sinceTyped_;
    bool searching_ = false;
    int currentRow_ = -1;
    int column_ = 0;
    int from_ = 0;
    int rows_ = 0;
    int looked_ = 0;
    int fallbackRow_ = -1;
    Land land_;
    RowPace pace_;
    QTimer next_;
    QMetaObject::Connection resets_[3];
};
