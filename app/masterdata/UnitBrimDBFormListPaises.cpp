/*
 * Sets up the countries list over PAISES, keyed by ID_PAISES and shown by Nombre, with
 * TBrimDBFormPaises as its record form. Unlike the activity and class lists, it does not limit the
 * rows to the current language.
 */
#include "masterdata/UnitBrimDBFormListPaises.h"

#include "masterdata/UnitBrimDBFormPaises.h"
#include "shell/UnitDataModuleMain.h"

QPointer<QWidget> BrimDBFormListPaises;

TBrimDBFormListPaises::TBrimDBFormListPaises(QWidget* owner)
    : MasterDataList(QStringLiteral("BrimDBFormListPaises"), owner, kCountriesTable) {
    SetDesignSql(QStringLiteral("SELECT * FROM PAISES"), QStringLiteral("SELECT * FROM PAISES"));
    SetListCaption(QStringLiteral("Paises"), QStringLiteral("Países"));
    GridColumns = {{QStringLiteral("ID_PAISES"), QStringLiteral("Código"), true, 1},
                   {QStringLiteral("Nombre"), QStringLiteral("Nombre")},
                   {QStringLiteral("ID_IDIOMAS"), QStringLiteral("Idioma"), false},
                   {QStringLiteral("Nacionalidad"), QStringLiteral("Nacionalidad"), false}};
    TableName = QStringLiteral("PAISES");
    KeyField = QStringLiteral("ID_PAISES");
    DisplayField = QStringLiteral("Nombre");
    // The noun is translated here when the main data module exists, and stays in Spanish without
    // it.
    EntityNoun = DataModuleMain ? DataModuleMain->Translate(QStringLiteral("país")) : QStringLiteral("país");
    AdoptRecordForm(new TBrimDBFormPaises(this));
    TranslateWindow();
}
