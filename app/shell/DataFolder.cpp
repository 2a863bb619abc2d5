/*
 * Anchors a relative SQLite database file to the data folder; other connections pass through
 * unchanged.
 */
#include "shell/DataFolder.h"

#include <QDir>

ConnectionParams DatabaseInDataFolder(ConnectionParams params, const QString& dataFolder) {
    if (params.driver == QLatin1String("QSQLITE") && !params.database.isEmpty() && QDir::isRelativePath(params.database))
        params.database = QDir::cleanPath(QDir(dataFolder).absoluteFilePath(params.database));
    return params;
}
