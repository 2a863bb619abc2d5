/*
 * Holds the Dataset a data source shows and signals dataSetChanged only when it changes.
 */
#include "platform/data/DataSource.h"

#include "platform/data/Dataset.h"

Dataset* DataSource::dataSet() const { return qobject_cast<Dataset*>(dataset_.data()); }

void DataSource::setDataSet(Dataset* dataset) {
    if (dataSet() == dataset) return;
    dataset_ = dataset;
    emit dataSetChanged(dataset);
}
