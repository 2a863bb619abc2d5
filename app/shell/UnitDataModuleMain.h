#pragma once
// The data module: what several windows share. The translation table and its
// Translate routine, the shared queries on the main connection, the key of the row
// just inserted and the spell checker. The edit repository (platform/editors) speaks
// through its Translate routine.
// Created before the main window and destroyed after it.
#include "shell/ImageList.h"
#include "notes/SpellChecker.h"
#include "shell/TranslationTable.h"

#include "platform/data/SqlDialect.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class Connection;
class Dataset;

class TDataModuleMain : public QObject {
    Q_OBJECT
public:
    explicit TDataModuleMain(QObject* parent = nullptr);
    ~TDataModuleMain() override;

    // The translation query's own connection string; the main window points it at
    // the data folder before OpenTranslations().
    QString QueryIdiomaConnectionString =
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=idioma.mdb;Persist Security Info=False");
    bool OpenTranslations(QString* error = nullptr);

    // `text` (Spanish, as the program writes it) in the current language.
    QString Translate(const QString& text) const;
    // `text` in every language of the translation table.
    QStringList TranslateAll(const QString& text) const { return translations_.TranslateAll(text); }
    // `shown`, a text of `formerLanguage`, in the current language; a text that is no
    // cell of that language (a name, a number, a composed sentence) is kept.
    QString Retranslate(const QString& shown, const QString& formerLanguage) const;
    void SetTranslationLanguage(const QString& languageName) { language_ = languageName; }

    // The shared queries run on the main connection; the windows that use them open them.
    void AttachConnection(Connection* connection);
    // The look-up queries sort by name as the connection's dialect can, once it is open.
    void SortLookUpsFor(SqlDialect dialect);
    Dataset* Query = nullptr;                 // callers set the SQL
    Dataset* QueryPaises = nullptr;
    Dataset* QueryProvincias = nullptr;       // follows the country QueryPaises is on
    Dataset* QueryProvinciasTodas = nullptr;  // every province, for look-ups filtered in memory
    Dataset* QueryCalendario = nullptr;
    Dataset* QueryActividades = nullptr;
    Dataset* QueryArchivos = nullptr;
    Dataset* QueryContactosTipos = nullptr;

    // The countries and provinces a record form offers, read again (two statements) when
    // it opens; what the lists below give comes from memory.
    bool ReadPlaceLookUps();
    QStringList CountryNames() const;
    QStringList ProvinceNames(const QVariant& countryName) const;   // by the country's name

    // Master data (activities, contact classes, countries, provinces) changed in some window,
    // or the user asked for a refresh: the shared look-ups read them again and every window
    // that shows them follows MasterDataChanged. With `eventsRecoloured` the event store reads
    // its events again too.
    void NotifyMasterDataChanged(bool eventsRecoloured = false);

    // The contact classes by number, named in `language`, and 0, a contact without class,
    // named by nothing.
    QHash<QString, QString> ContactClassNames(const QString& language) const;

    // The key the main connection's last INSERT generated (0 when none).
    qint64 LastInsertedId() const;

    // Button glyphs, picked by a button's Tag: 0 accept, 1 cancel, 2 yes, 3 no, 4 help,
    // 5 open, 6 save, 7 delete, 8 clear, 9 apply; their pictures come from the icon table.
    const ImageList cxImageListcxButtons;

    SpellChecker dxSpellChecker1;

signals:
    void MasterDataChanged();

private:
    Connection* connection_ = nullptr;
    std::unique_ptr<Connection> idiomaConnection_;
    TranslationTable translations_;
    QString language_;
};

// The single data module, set while it exists.
extern TDataModuleMain* DataModuleMain;

// A text of the program in the user's language; as written while no data module is up.
QString translate(const QString& text);
