#include "masterdata/UnitBrimDBFormListClientesClases.h"

#include "masterdata/UnitBrimDBFormClientesClases.h"

QPointer<QWidget> BrimDBFormListClientesClases;

TBrimDBFormListClientesClases::TBrimDBFormListClientesClases(QWidget* owner)
    : TBrimDBFormList(QStringLiteral("BrimDBFormListClientesClases"), owner) {
    SetDesignSql(QStringLiteral("SELECT * FROM CONTACTOS_TIPOS"), QStringLiteral("SELECT * FROM CONTACTOS_TIPOS"));
    SetListCaption(QStringLiteral("Clases de contactos"), QStringLiteral("Clases de contactos"));
    GridColumns = {{QStringLiteral("ID_CONTACTOS_TIPOS"), QStringLiteral("Código"), true, 1},
                   {QStringLiteral("Nombre"), QStringLiteral("Nombre")},
                   {QStringLiteral("ID_IDIOMAS"), QString(), false}};
    TableName = QStringLiteral("CONTACTOS_TIPOS");
    KeyField = QStringLiteral("ID_CONTACTOS_TIPOS");
    DisplayField = QStringLiteral("Nombre");
    EntityNoun = QStringLiteral("clase de contacto");
    FirstKeyValue = QStringLiteral("1");
    ShowCurrentLanguageOnly();
    AdoptRecordForm(new TBrimDBFormClientesClases(this));
    TranslateWindow();
}
