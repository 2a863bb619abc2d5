/*
 * Builds the data module the windows share. The constructor creates the shared Dataset queries as
 * its children, then installs the global DataModuleMain and the translation and spell-check hooks,
 * which the destructor removes again. The queries get the main connection only through
 * AttachConnection, and SortLookUpsFor rewrites their name ordering for the server's dialect. The
 * place look-ups are read into memory and searched by row position. Translations come from a
 * separate connection opened by OpenTranslations, and Translate, Retranslate and the free
 * translate() go through the TranslationTable in the language last set.
 */
#include "shell/UnitDataModuleMain.h"

#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/Field.h"
#include "platform/data/SqlDialect.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/shell/CommandIcons.h"
#include "platform/data/DataText.h"
#include "platform/editors/RepositoryText.h"
#include "platform/editors/TextEditorHook.h"
#include "notes/SpellHighlighter.h"

#include <QSqlQuery>

TDataModuleMain* DataModuleMain = nullptr;

// With no module, whether before construction or after destruction, the text comes back exactly as
// written.
QString translate(const QString& text) { return DataModuleMain ? DataModuleMain->Translate(text) : text; }

TDataModuleMain::TDataModuleMain(QObject* parent)
    : QObject(parent),
      cxImageListcxButtons(IconSize::Small,
                           {"cxButtonAceptar", "cxButtonCancelar", "cxButtonSi", "cxButtonNo", "cxButtonAyuda",
                            "cxButtonAbrir", "cxButtonGuardar", "cxButtonEliminar", "cxButtonLimpiar",
                            "cxButtonAplicar"})
{
    setObjectName(QStringLiteral("DataModuleMain"));
    // Each query gets this module as its parent, so it is a direct child that AttachConnection
    // finds and that is deleted with the module.
    auto shared = [this](const char* name, const char* sql) {
        auto* query = new Dataset(nullptr, this);
        query->setObjectName(QString::fromLatin1(name));
        query->setSql(QString::fromUtf8(sql));
        return query;
    };
    Query = shared("Query", "");
    QueryPaises = shared("QueryPaises", "SELECT * FROM PAISES ORDER BY Nombre");
    QueryProvincias = shared("QueryProvincias",
                             "SELECT * FROM PROVINCIAS WHERE ID_PAISES = :ID_PAISES ORDER BY Nombre");
    // The :ID_PAISES parameter is taken from the row QueryPaises is on, so moving that cursor
    // reads the provinces again; this is why the helpers below read rows by position.
    QueryProvincias->setMasterSource(QueryPaises);
    QueryProvinciasTodas = shared("QueryProvinciasTodas", "SELECT * FROM PROVINCIAS ORDER BY Nombre");
    QueryCalendario = shared("QueryCalendario", "SELECT * FROM EVENTOS");
    QueryActividades = shared("QueryActividades", "SELECT * FROM ACTIVIDADES");
    QueryArchivos = shared("QueryArchivos",
                           "SELECT * FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS_ARCHIVOS IS NULL");
    QueryContactosTipos = shared("QueryContactosTipos", "SELECT * FROM CONTACTOS_TIPOS");
    // The global is set only once every query exists, so the hooks installed next always find a
    // complete module.
    DataModuleMain = this;
    // The hooks read the global at call time instead of capturing this, so a hook called after the
    // module is gone returns the text unchanged.
    SetRepositoryTranslation([](const QString& text) { return DataModuleMain ? DataModuleMain->Translate(text) : text; });
    SetDataTranslation([](const QString& text) { return DataModuleMain ? DataModuleMain->Translate(text) : text; });
    // The repository's memos check spelling as the program's own editors do.
    SetPlainTextEditorHook([](QPlainTextEdit& memo) {
        // The hook does nothing while no module exists; the menu label is translated each time it
        // is asked for, so a later language change shows in it.
        if (DataModuleMain)
            EnableSpellChecking(memo, DataModuleMain->dxSpellChecker1,
                                [] { return DataModuleMain ? DataModuleMain->Translate(QStringLiteral("Añadir al diccionario"))
                                                           : QStringLiteral("Añadir al diccionario"); });
    });
}

TDataModuleMain::~TDataModuleMain()
{
    // Only the module that is currently installed clears the globals, so destroying some other
    // instance leaves the live hooks in place.
    if (DataModuleMain == this) {
        DataModuleMain = nullptr;
        SetRepositoryTranslation({});
        SetDataTranslation({});
        SetPlainTextEditorHook({});
    }
}

void TDataModuleMain::AttachConnection(Connection* connection)
{
    connection_ = connection;
    // Only direct children are given the connection; a Dataset nested deeper is not reached.
    for (Dataset* query : findChildren<Dataset*>(QString(), Qt::FindDirectChildrenOnly))
        query->setConnection(connection);
}

// The look-up lists read names in the order of the user's language on every server.
void TDataModuleMain::SortLookUpsFor(SqlDialect dialect)
{
    // Only the ordering text changes and QueryProvincias keeps its parameter; queries already open
    // are not reopened here, so they keep their old order until they are opened again.
    const QString byName = orderByText(dialect, QStringLiteral("Nombre"));
    QueryPaises->setSql(QStringLiteral("SELECT * FROM PAISES ORDER BY ") + byName);
    QueryProvincias->setSql(QStringLiteral("SELECT * FROM PROVINCIAS WHERE ID_PAISES = :ID_PAISES ORDER BY ") + byName);
    QueryProvinciasTodas->setSql(QStringLiteral("SELECT * FROM PROVINCIAS ORDER BY ") + byName);
}

namespace {

// Where a column sits among the fields, -1 when the rows are closed or lack it. Rows are
// read by position, not by moving the cursor: a move of QueryPaises reads its provinces again.
int columnOf(const Dataset& rows, const QString& column) {
    const Field* field = rows.isOpen() ? rows.findField(column) : nullptr;
    // The position is found by comparing field pointers index by index; a closed dataset gives a
    // null field and so -1, and the callers' loops then read no rows.
    for (int i = 0; field && i < rows.fieldCount(); ++i)
        if (rows.field(i) == field) return i;
    return -1;
}

}  // namespace

void TDataModuleMain::NotifyMasterDataChanged(bool eventsRecoloured)
{
    // Only look-ups that are already open are reopened; closed ones read fresh rows whenever a
    // window opens them. QueryProvincias is not in this list.
    for (Dataset* lookUp : {QueryActividades, QueryContactosTipos, QueryPaises, QueryProvinciasTodas})
        if (lookUp->isOpen()) {
            lookUp->close();
            lookUp->open();
        }
    // The event store is looked for only among QueryCalendario's direct children and refreshed
    // only when asked; the signal is sent in every case, after the reopening, so listeners read
    // the fresh rows.
    if (auto* events = QueryCalendario->findChild<EventStorage*>(QString(), Qt::FindDirectChildrenOnly);
        events && eventsRecoloured)
        events->Refresh();
    emit MasterDataChanged();
}

QHash<QString, QString> TDataModuleMain::ContactClassNames(const QString& language) const
{
    // Key "0" starts with an empty name, and a table row numbered 0 would overwrite it; without a
    // connection this is the only entry.
    QHash<QString, QString> names{{QStringLiteral("0"), QString()}};
    if (connection_)
        connection_->forEachRow(QStringLiteral("SELECT ID_CONTACTOS_TIPOS, Nombre FROM CONTACTOS_TIPOS WHERE ID_IDIOMAS = ?"),
                                {language},
                                [&](const QSqlQuery& row) { names.insert(row.value(0).toString(), row.value(1).toString()); });
    return names;
}

bool TDataModuleMain::ReadPlaceLookUps()
{
    // Closing first forces a fresh read even when the queries are open; if the countries fail, the
    // provinces are not opened at all.
    QueryPaises->close();
    QueryProvinciasTodas->close();
    return QueryPaises->open() && QueryProvinciasTodas->open();
}

QStringList TDataModuleMain::CountryNames() const
{
    QStringList names;
    const int name = columnOf(*QueryPaises, QStringLiteral("Nombre"));
    for (int recNo = 0; name >= 0 && recNo < QueryPaises->recordCount(); ++recNo)
        names << QueryPaises->valueAt(recNo, name).toString();
    return names;
}

QStringList TDataModuleMain::ProvinceNames(const QVariant& countryName) const
{
    QStringList names;
    const int countryNameColumn = columnOf(*QueryPaises, QStringLiteral("Nombre"));
    const int countryKey = columnOf(*QueryPaises, QStringLiteral("ID_PAISES"));
    const int provinceCountry = columnOf(*QueryProvinciasTodas, QStringLiteral("ID_PAISES"));
    const int provinceName = columnOf(*QueryProvinciasTodas, QStringLiteral("Nombre"));
    if (!countryName.isValid() || countryNameColumn < 0 || countryKey < 0 || provinceCountry < 0 || provinceName < 0)
        return names;
    QString country;
    // The first country whose name matches wins. Keys are compared as text, so a country key 34
    // selects the provinces whose ID_PAISES reads "34"; an empty key selects none.
    for (int recNo = 0; country.isEmpty() && recNo < QueryPaises->recordCount(); ++recNo)
        if (QueryPaises->valueAt(recNo, countryNameColumn) == countryName)
            country = QueryPaises->valueAt(recNo, countryKey).toString();
    for (int recNo = 0; !country.isEmpty() && recNo < QueryProvinciasTodas->recordCount(); ++recNo)
        if (QueryProvinciasTodas->valueAt(recNo, provinceCountry).toString() == country)
            names << QueryProvinciasTodas->valueAt(recNo, provinceName).toString();
    return names;
}

bool TDataModuleMain::OpenTranslations(QString* error)
{
    // Each call makes a new connection and destroys the one before it.
    idiomaConnection_ = std::make_unique<Connection>();
    if (!idiomaConnection_->open(QueryIdiomaConnectionString)) {
        if (error)
            *error = idiomaConnection_->lastError();
        return false;
    }
    // Load clears the table first, so after a failure no translations are left.
    return translations_.Load(idiomaConnection_->database(), error);
}

QString TDataModuleMain::Translate(const QString& text) const
{
    return translations_.Translate(text, language_);
}

QString TDataModuleMain::Retranslate(const QString& shown, const QString& formerLanguage) const
{
    // For example, "Name" shown in English has a Spanish source through SourceOf and is then
    // translated into the current language; a text that is no English cell gives an empty source
    // and is kept.
    const QString source = translations_.SourceOf(shown, formerLanguage);
    return source.isEmpty() ? shown : Translate(source);
}

qint64 TDataModuleMain::LastInsertedId() const
{
    return connection_ ? connection_->lastInsertId() : 0;
}
