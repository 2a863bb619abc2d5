#pragma once
// Named placeholders ":name" in SQL text, outside quoted literals and names, and "::" left
// alone: the names a statement binds, and the statement with each replaced by a text.
#include <QString>
#include <QStringList>

#include <functional>

// In order of first appearance, each once whatever its letter case.
QStringList placeholderNames(const QString& sql);
// sql with every placeholder replaced by replacement(name).
QString replacePlaceholders(const QString& sql, const std::function<QString(const QString& name)>& replacement);
