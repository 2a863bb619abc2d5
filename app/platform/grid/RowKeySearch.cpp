/*
 * Typed decides whether a key narrows the running search or starts a new one, and tries the sorted
 * lookup first. Otherwise step scans pieces sized by RowPace, starting at from_ and wrapping
 * round, and reschedules itself on a zero timer. It stops when a row matches or every row has been
 * looked at. finish hands the row to land once; drop ends any search, and is also called by model
 * resets, layout changes and row removals.
 */
#include "platform/grid/RowKeySearch.h"

#include "platform/grid/DatasetModel.h"

#include <QApplication>

RowKeySearch::RowKeySearch() {
    next_.setSingleShot(true);
    // The timer is the context, so the lambda goes away with it.
    QObject::connect(&next_, &QTimer::timeout, &next_, [this] { step(); });
}

void RowKeySearch::Typed(const DatasetModel& model, const QString& keys, int currentRow, int column, Land land) {
    // A key continues the search only while one runs on the same model, row and column.
    const bool goesOn = searching_ && model_ == &model && currentRow == currentRow_ && column == column_;
    const bool anew = !goesOn && (keys.isEmpty() || !sinceTyped_.isValid() ||
                                  sinceTyped_.elapsed() > QApplication::keyboardInputInterval());
    typed_ = anew ? keys : typed_ + keys;
    // True for "aaa": longer than one character, all of them the same.
    const bool sameKeyAgain = typed_.size() > 1 && typed_.count(typed_.back()) == typed_.size();
    if (goesOn && !sameKeyAgain) {
        land_ = std::move(land);   // the next step looks for the longer text, unless its order tells at once
        // Resumes where the scan reached: with 100 rows, from_ 95 and 10 looked at, the search
        // continues from row 5.
        if (const std::optional<int> row = model.FindRowInOrder(column_, typed_, (from_ + looked_) % rows_)) finish(*row);
        return;
    }
    drop();
    land_ = std::move(land);
    rows_ = model.rowCount();
    // With no rows nothing is searched, but the timer restarts so the next key adds to this text.
    if (rows_ == 0) {
        sinceTyped_.start();
        return;
    }
    if (model_ != &model) {
        for (QMetaObject::Connection& reset : resets_) QObject::disconnect(reset);
        model_ = &model;
        const auto rebuilt = [this] { drop(); };
        resets_[0] = QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, &next_, rebuilt);
        resets_[1] = QObject::connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, &next_, rebuilt);
        resets_[2] = QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &next_, rebuilt);
    }
    currentRow_ = currentRow;
    column_ = column;
    fallback_ = sameKeyAgain ? typed_.left(1) : QString();
    // A new text or a repeated key starts after the current row (row 9 of 10 wraps to 0); a longer
    // text starts on it.
    from_ = currentRow < 0 ? 0 : (currentRow + (anew || sameKeyAgain ? 1 : 0)) % rows_;
    looked_ = 0;
    fallbackRow_ = -1;
    searching_ = true;
    // A repeated key skips the sorted lookup, because it looks for the next row beginning with
    // that key.
    if (const std::optional<int> row = fallback_.isEmpty() ? model.FindRowInOrder(column, typed_, from_) : std::nullopt)
        return finish(*row);
    pace_.newRows();
    step();
}

// Pieces of rows within the step's budget; the next step after the window's events.
void RowKeySearch::step() {
    if (!searching_ || !model_) return drop();
    pace_.startStep();
    while (const size_t piece = pace_.nextPiece(size_t(rows_ - looked_))) {
        const int from = (from_ + looked_) % rows_;
        const int row = model_->FindRow(column_, typed_, from, int(piece));
        if (!fallback_.isEmpty() && fallbackRow_ < 0) fallbackRow_ = model_->FindRow(column_, fallback_, from, int(piece));
        pace_.pieceDone(piece);
        looked_ += int(piece);
        if (row >= 0) return finish(row);
        // Once a full round is done, fallbackRow_ may still be -1, and then land is not called.
        if (looked_ >= rows_) return finish(fallbackRow_);
    }
    // A zero timeout runs the next step after the window's pending events.
    next_.start(0);
}

void RowKeySearch::finish(int row) {
    // land_ is taken before drop clears it, so land may safely start a new search.
    const Land land = std::move(land_);
    drop();
    sinceTyped_.start();
    if (row >= 0 && land) land(row);
}

void RowKeySearch::drop() {
    searching_ = false;
    next_.stop();
    land_ = {};
}
