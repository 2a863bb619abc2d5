#pragma once
// A named link between a window's controls and a Dataset (the platform's data
// source). Windows find their data sources by object name, so a record form's
// "DataSourceMaster" can be pointed at the dataset its list window's source of the
// same name shows.
#include <QObject>
#include <QPointer>

class Dataset;

class TDataSource : public QObject {
    Q_OBJECT
public:
    TDataSource(const QString& name, QObject* owner, Dataset* dataset = nullptr)
        : QObject(owner) { setObjectName(name); setDataSet(dataset); }

    Dataset* dataSet() const;
    void setDataSet(Dataset* dataset);

signals:
    void dataSetChanged(Dataset* dataset);

private:
    QPointer<QObject> dataset_;
};
