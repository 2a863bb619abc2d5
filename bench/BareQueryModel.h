#pragma once
// What the program's own lists are measured against: a bare QSqlQueryModel that
// fetches every row of a query into a QTableView of the given size, painted once.
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QTableView>

#include <benchmark/benchmark.h>

inline void MeasureBareQueryModel(benchmark::State& state, const QSqlDatabase& db, const QString& sql, int rows,
                                  QSize size) {
    QTableView view;
    view.resize(size);
    view.show();
    for (auto _ : state) {
        QSqlQueryModel model;
        model.setQuery(sql, db);
        while (model.canFetchMore()) model.fetchMore();
        view.setModel(&model);
        benchmark::DoNotOptimize(view.viewport()->grab());
        if (model.rowCount() != rows) state.SkipWithError("not every row");
        state.PauseTiming();
        view.setModel(nullptr);
        state.ResumeTiming();
    }
}
