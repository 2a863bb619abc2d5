/*
 * Sets up the provinces list over PROVINCIAS, keyed by ID_PROVINCIAS and shown by Nombre, with
 * TBrimDBFormProvincias as its record form. Rows of every language are listed.
 */
#include "masterdata/UnitBrimDBFormListProvincias.h"

#include "masterdata/UnitBrimDBFormProvincias.h"
#include "shell/UnitDataModuleMain.h"

QPointer<QWidget> BrimDBFormListProvincias;

TBrimDBFormListProvincias::TBrimDBFormListProvincias(QWidget* owner)
    : MasterDataList(QStringLiteral("BrimDBFormListProvincias"), owner, kProvincesTable) {
    SetDesignSql(QStringLiteral("SELECT * FROM PROVINCIAS"), QStringLiteral("SELECT * FROM PROVINCIAS"));
    SetListCaption(QStringLiteral("Provincias"), QStringLiteral("Provincias"));
    // The country code column comes first, ahead of the province's own code.
    GridColumns = {{QStringLiteral("ID_PAISES"), QStringLiteral("País"), true, 1},
                   {QStringLiteral("ID_PROVINCIAS"), QStringLiteral("Código"), true, 1},
                   {QStringLiteral("Nombre"), QStringLiteral("Nombre")},
                   {QStringLiteral("ID_IDIOMAS"), QStringLiteral("Idioma"), false}};
    TableName = QStringLiteral("PROVINCIAS");
    KeyField = QStringLiteral("ID_PROVINCIAS");
    DisplayField = QStringLiteral("Nombre");
    // Translated when the main data module exists, Spanish otherwise.
    EntityNoun = DataModuleMain ? DataModuleMain->Translate(QStringLiteral("provincia")) : QStringLiteral("provincia");
    AdoptRecordForm(new TBrimDBFormProvincias(this));
    TranslateWindow();
}
