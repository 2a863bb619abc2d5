#include "masterdata/UnitBrimDBFormListActividades.h"

#include "masterdata/UnitBrimDBFormActividades.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"

QPointer<QWidget> BrimDBFormListActividades;

TBrimDBFormListActividades::TBrimDBFormListActividades(QWidget* owner)
    : MasterDataList(QStringLiteral("BrimDBFormListActividades"), owner, kActivitiesTable) {
    SetDesignSql(QStringLiteral("SELECT * FROM ACTIVIDADES"), QStringLiteral("SELECT * FROM ACTIVIDADES"));
    SetListCaption(QStringLiteral("Actividades"), QStringLiteral("Actividades"));
    GridColumns = {{QStringLiteral("Color"), QStringLiteral("Color"), true, 0, true},
                   {QStringLiteral("Nombre"), QStringLiteral("Nombre")},
                   {QStringLiteral("ID_ACTIVIDADES"), QString(), false},
                   {QStringLiteral("ID_IDIOMAS"), QString(), false}};
    TableName = QStringLiteral("ACTIVIDADES");
    KeyField = QStringLiteral("ID_ACTIVIDADES");
    DisplayField = QStringLiteral("Nombre");
    EntityNoun = QStringLiteral("actividad");
    FirstKeyValue = QStringLiteral("1");
    ShowCurrentLanguageOnly();
    AdoptRecordForm(new TBrimDBFormActividades(this));
    TranslateWindow();
}

// Events hold their activity by its colour alone: a colour another activity has would
// make them two names of one activity. Every save of an activity (new, copied or changed)
// refuses it by name; only a row keeping the colour it is stored with is let be, so an
// older clash can still be renamed.
bool TBrimDBFormListActividades::RecordRefused(QString& reason, QString& field) const {
    const Dataset& record = *ClientDataSetMaster->master();
    Connection* db = record.connection();
    const QVariant color = record.value(QStringLiteral("Color"));
    if (!db || color.isNull() || !color.isValid()) return false;   // the required field's own message follows
    const QVariant id = record.value(QStringLiteral("ID_ACTIVIDADES"));
    const QVariant language = record.value(QStringLiteral("ID_IDIOMAS"));
    const QVariant stored =
        db->scalar(QStringLiteral("SELECT Color FROM ACTIVIDADES WHERE ID_ACTIVIDADES = ? AND ID_IDIOMAS = ?"), {id, language});
    if (stored.isValid() && stored.toLongLong() == color.toLongLong()) return false;
    const QVariant other = db->scalar(
        QStringLiteral("SELECT Nombre FROM ACTIVIDADES WHERE Color = ? AND ID_ACTIVIDADES <> ? "
                       "ORDER BY CASE WHEN ID_IDIOMAS = ? THEN 0 ELSE 1 END"),
        {color.toLongLong(), id, language});
    if (!other.isValid()) return false;
    reason = translate(QStringLiteral("Ese color ya es el de la actividad '%1'. Elija otro: los eventos de "
                                      "cada actividad se reconocen por su color."))
                 .arg(other.toString());
    field = QStringLiteral("Color");
    return true;
}

// The events of a recoloured activity, and its rows in the other languages, follow it in the
// same transaction; the event store reads them again once it is committed.
bool TBrimDBFormListActividades::DataSetProviderWriteAlong(QString& error) {
    const Dataset& record = *ClientDataSetMaster->master();
    const QVariant color = record.value(QStringLiteral("Color"));
    recoloured_ = EditMode == 2 && !record.isEmpty() &&
                  AsRead().value(QStringLiteral("Color")).toLongLong() != color.toLongLong();
    return MasterDataList::DataSetProviderWriteAlong(error);
}

void TBrimDBFormListActividades::DataSetProviderAfterApplyUpdates() {
    if (DataModuleMain) DataModuleMain->NotifyMasterDataChanged(recoloured_);
}
