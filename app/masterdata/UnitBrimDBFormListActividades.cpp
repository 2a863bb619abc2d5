#include "masterdata/UnitBrimDBFormListActividades.h"

#include "masterdata/UnitBrimDBFormActividades.h"

QPointer<QWidget> BrimDBFormListActividades;

TBrimDBFormListActividades::TBrimDBFormListActividades(QWidget* owner)
    : TBrimDBFormList(QStringLiteral("BrimDBFormListActividades"), owner) {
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
