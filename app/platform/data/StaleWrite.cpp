#include "platform/data/StaleWrite.h"

#include "platform/data/DataText.h"

bool ChangedByAnotherUser(const QVariant& asRead, const QVariant& now, const QVariant& written,
                          const std::function<bool(const QVariant&, const QVariant&)>& same) {
    return !same(now, asRead) && !same(now, written);
}

QString ChangedByAnotherUserText() {
    return DataText(QStringLiteral("Otro usuario ha modificado o eliminado el registro."));
}

QString LockedForWrite(SqlDialect dialect) {
    return dialect == SqlDialect::MySql ? QStringLiteral(" FOR UPDATE") : QString();
}
