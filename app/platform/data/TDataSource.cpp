/*
 * Keeps a guarded pointer to a Dataset and signals dataSetChanged only when setDataSet receives a
 * different one.
 */
#include "platform/data/TDataSource.h"

#include "platform/data/Dataset.h"

Dataset* TDataSource::dataSet() const { return qobject_cast<Dataset*>(dataset_.data()); }

void TDataSource::setDataSet(Dataset* dataset) {
    if (dataSet() == dataset) return;
    dataset_ = dataset;
    emit dataSetChanged(dataset);
}
