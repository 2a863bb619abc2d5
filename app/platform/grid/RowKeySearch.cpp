#include "platform/grid/RowKeySearch.h"

#include "platform/grid/DatasetModel.h"

#include <QApplication>

int RowKeySearch::Next(const DatasetModel& model, const QString& keys, int currentRow, int column) {
    const int rows = model.rowCount();
    const bool anew = keys.isEmpty() || !sinceTyped_.isValid() || sinceTyped_.elapsed() > QApplication::keyboardInputInterval();
    typed_ = anew ? keys : typed_ + keys;
    if (rows == 0) return -1;
    const bool sameKeyAgain = typed_.size() > 1 && typed_.count(typed_.back()) == typed_.size();
    const int from = currentRow < 0 ? 0 : (currentRow + (anew || sameKeyAgain ? 1 : 0)) % rows;
    int row = model.FindRow(column, typed_, from);
    if (row < 0 && sameKeyAgain) row = model.FindRow(column, typed_.left(1), from);
    sinceTyped_.start();
    return row;
}
