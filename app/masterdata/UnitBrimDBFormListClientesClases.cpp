/*
 * Sets up the contact classes list over CONTACTOS_TIPOS with its key, display column, noun and
 * record form, and shows only the current language's rows. Saving, deleting and numbering are
 * MasterDataList's work, driven by kContactClassesTable. The one rule added here refuses a class
 * whose code reads as zero.
 */
#include "masterdata/UnitBrimDBFormListClientesClases.h"

#include "masterdata/UnitBrimDBFormClientesClases.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "shell/UnitDataModuleMain.h"

QPointer<QWidget> BrimDBFormListClientesClases;

TBrimDBFormListClientesClases::TBrimDBFormListClientesClases(QWidget* owner)
    : MasterDataList(QStringLiteral("BrimDBFormListClientesClases"), owner, kContactClassesTable) {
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

// Every contact without a class holds 0: a class of that code would take them all over.
bool TBrimDBFormListClientesClases::RecordRefused(QString& reason, QString& field) const {
    const Dataset& record = *ClientDataSetMaster->master();
    const QVariant code = record.value(KeyField);
    bool number = false;
    // The code is read as text, trimmed and parsed. " 0 " and "00" give 0 and are refused. "7", an
    // empty code, a code that is not a number and a null value all pass this check.
    if (code.isNull() || code.toString().trimmed().toLongLong(&number) != 0 || !number) return false;
    reason = translate(QStringLiteral("El código 0 significa que el contacto no tiene clase; elija otro código."));
    field = KeyField;
    return true;
}
