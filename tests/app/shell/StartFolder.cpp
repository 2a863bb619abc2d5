/*
 * Builds a test installation on disk: a start folder, optionally nested six levels deep, and a
 * data folder that is either the same folder or a separate "datos" folder. The constructor makes
 * the current directory the start folder, catches message dialogs and creates three SQLite files:
 * Version.mdb holding upgrade scripts, DB.mdb holding an empty CONFIGURACION table, and idioma.mdb
 * holding translations. The helper methods then write cfg.ini, skins and dictionaries into those
 * folders and read or change CONFIGURACION. The destructor puts the dialog responder and the
 * current directory back.
 */
#include "app/shell/StartFolder.h"

#include "platform/data/Connection.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// Creates the file if it is missing and runs the statements in order. A failed assertion returns
// from this void helper at once, so later statements never run.
void makeDatabase(const QString& path, const QStringList& statements,
                  const std::vector<QVector<QVariant>>& values = {})
{
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(path, Connection::Create::IfMissing)) << db.lastError().toStdString();
    for (qsizetype i = 0; i < statements.size(); ++i) {
        // Statement i binds values[i] only when that entry exists and is not empty. With one
        // statement and no values, the statement runs unbound.
        const bool ok = size_t(i) < values.size() && !values[size_t(i)].isEmpty()
                            ? db.execute(statements[i], values[size_t(i)])
                            : db.execute(statements[i]);
        ASSERT_TRUE(ok) << statements[i].toStdString() << ": " << db.lastError().toStdString();
    }
}

// Native, Español, English, Deutsch, Japanese (the other columns repeat the English text).
const char* kTexts[][5] = {
    {"Atención", "Atención", "Warning", "Achtung", "注意"},
    {"Error", "Error", "Error", "Fehler", "エラー"},
    {"Información", "Información", "Information", "Information", "情報"},
    {"Confirmar", "Confirmar", "Confirm", "Bestätigen", "確認"},
    {"Sí", "Sí", "Yes", "Ja", "はい"},
    {"No", "No", "No", "Nein", "いいえ"},
    {"Aceptar", "Aceptar", "OK", "OK", "OK"},
    {"Cancelar", "Cancelar", "Cancel", "Abbrechen", "キャンセル"},
    {"Ayuda", "Ayuda", "Help", "Hilfe", "ヘルプ"},
    {"Abortar", "Abortar", "Abort", "Abbrechen", "中止"},
    {"Reintentar", "Reintentar", "Retry", "Wiederholen", "再試行"},
    {"La copia de seguridad automática ha fallado.", "La copia de seguridad automática ha fallado.",
     "The automatic backup has failed.", "Die automatische Sicherung ist fehlgeschlagen.",
     "自動バックアップに失敗しました。"},
    {"Nombre", "Nombre", "Name", "Name", "名前"},
    {"Datos generales", "Datos generales", "General data", "Allgemeine Daten", "一般データ"},
    {"Contactos", "Contactos", "Contacts", "Kontakte", "連絡先"},
    {"Guardar", "Guardar", "Save", "Speichern", "保存"},
    {"Fecha", "Fecha", "Date", "Datum", "日付"},
    {"Notas", "Notas", "Notes", "Notizen", "メモ"},
    {"Ficha de contacto", "Ficha de contacto", "Contact card", "Kontaktkarte", "連絡先カード"},
};
}  // namespace

StartFolder::StartFolder(bool dataElsewhere, bool deepPath)
{
    // With deepPath, six long folder names are added, for example start/una-carpeta-…-0/…/…-5.
    QString start = root_.filePath("start");
    if (deepPath)
        for (int i = 0; i < 6; ++i)
            start += "/una-carpeta-con-un-nombre-bastante-largo-" + QString::number(i);
    start_ = start;
    // When the data is not elsewhere, both paths name one folder, and defaultSettings then writes
    // no [Directory] section.
    data_ = dataElsewhere ? root_.filePath("datos") : start_;
    QDir().mkpath(start_);
    QDir().mkpath(data_);
    previousCurrent_ = QDir::currentPath();
    // Relative paths now resolve inside the start folder until the destructor restores the earlier
    // current directory.
    QDir::setCurrent(start_);
    previousResponder_ = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
        messages.push_back(request);
        // Every request is kept in messages. A dialog offering only OK gets mrOk, and any other
        // set of buttons is answered with Cancel.
        return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrCancel);
    });

    // The empty first entry lets the CREATE run unbound. Versions 1 and 2 each hold a
    // CRLF-separated script of ALTER TABLE statements on CONFIGURACION.
    makeDatabase(startFile("Version.mdb"),
                 {"CREATE TABLE Version (ID_VERSION INTEGER PRIMARY KEY, SQL TEXT, Dialect VARCHAR(20))",
                  "INSERT INTO Version VALUES (1, ?, NULL)", "INSERT INTO Version VALUES (2, ?, NULL)"},
                 {{}, {"ALTER TABLE CONFIGURACION ADD COLUMN Idioma VARCHAR(50);\r\n"
                       "ALTER TABLE CONFIGURACION ADD COLUMN Apariencia VARCHAR(50);\r\n"
                       "ALTER TABLE CONFIGURACION ADD COLUMN AparienciaNativa INTEGER;"},
                  {"ALTER TABLE CONFIGURACION ADD COLUMN ImagenFondo BLOB;\r\n"
                   "ALTER TABLE CONFIGURACION ADD COLUMN Clave VARCHAR(50);"}});
    makeDatabase(dataFile("DB.mdb"),
                 {"CREATE TABLE CONFIGURACION (Codigo VARCHAR(10), DBVersion INTEGER)"});
    QStringList idioma{"CREATE TABLE Idioma (Native TEXT, \"Español\" TEXT, English TEXT, \"Català\" TEXT, "
                       "Deutsch TEXT, \"Français\" TEXT, Chinese TEXT, Japanese TEXT)"};
    // The leading empty row pairs with the CREATE statement, so row i+1 holds the values for
    // kTexts[i].
    std::vector<QVector<QVariant>> rows{{}};
    for (const auto& text : kTexts) {
        idioma << "INSERT INTO Idioma VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
        // The eight columns get Native, Español, English, English for Català, Deutsch, English for
        // Français and Chinese, and Japanese.
        rows.push_back({QString::fromUtf8(text[0]), QString::fromUtf8(text[1]), QString::fromUtf8(text[2]),
                        QString::fromUtf8(text[2]), QString::fromUtf8(text[3]), QString::fromUtf8(text[2]),
                        QString::fromUtf8(text[2]), QString::fromUtf8(text[4])});
    }
    makeDatabase(dataFile("idioma.mdb"), idioma, rows);
}

StartFolder::~StartFolder()
{
    SetMessageDlgResponder(previousResponder_);
    QDir::setCurrent(previousCurrent_);
}

QStringList StartFolder::defaultSettings() const
{
    QStringList lines{"; written by the test", "[Server]", "Type=SQLITE",
                      "ConnectionString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dataFile("DB.mdb"),
                      "Custom=kept as it is"};
    if (data_ != start_)
        lines << "[Directory]" << "Path=" + data_;
    return lines;
}

void StartFolder::writeSettings(const QStringList& lines) const
{
    QFile file(startFile("cfg.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Lines are joined with CRLF and the file ends with one, so {"a","b"} becomes "a\r\nb\r\n".
    // Truncate replaces any earlier cfg.ini.
    file.write(lines.join("\r\n").toUtf8() + "\r\n");
}

void StartFolder::addSkin(const QString& name, const QString& styleSheet) const
{
    QFile file(dataFile(name + ".qss"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(styleSheet.toUtf8());
}

void StartFolder::addDictionary(const QString& language) const
{
    // Both the .dic and the .aff file are copied. QFile::copy fails when the target already
    // exists, so a second call for the same language fails the assertion.
    for (const char* extension : {".dic", ".aff"})
        ASSERT_TRUE(QFile::copy("/usr/share/hunspell/" + language + extension,
                                dataFile(language + extension)));
}

void StartFolder::addUserDictionary(const QStringList& words) const
{
    QFile file(dataFile("User.dic"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(words.join('\n').toUtf8());
}

QVariant StartFolder::configuration(const QString& column) const
{
    Connection db;
    // A null QVariant is returned when the database cannot be opened. The column name goes into
    // the query text, while setConfiguration binds only the value.
    if (!db.openSqliteFile(dataFile("DB.mdb")))
        return {};
    return db.scalar("SELECT " + column + " FROM CONFIGURACION");
}

void StartFolder::setConfiguration(const QString& column, const QVariant& value) const
{
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(dataFile("DB.mdb")));
    // There is no WHERE clause, so every row of CONFIGURACION is updated.
    ASSERT_TRUE(db.execute("UPDATE CONFIGURACION SET " + column + " = ?", {value}));
}
