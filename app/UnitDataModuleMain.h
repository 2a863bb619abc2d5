#pragma once
// The data module: what several windows share. The translation table and its
// Translate routine, the shared queries on the main connection, the key of the row
// just inserted, the display formats of the edit repository and the spell checker.
// Created before the main window and destroyed after it.
#include "ImageList.h"
#include "SpellChecker.h"
#include "TranslationTable.h"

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
    void SetTranslationLanguage(const QString& languageName) { language_ = languageName; }

    // The shared queries run on the main connection; the windows that use them open them.
    void AttachConnection(Connection* connection);
    Dataset* Query = nullptr;                 // callers set the SQL
    Dataset* QueryContactos = nullptr;
    Dataset* QueryPaises = nullptr;
    Dataset* QueryProvincias = nullptr;       // follows the country QueryPaises is on
    Dataset* QueryCalendario = nullptr;
    Dataset* QueryActividades = nullptr;
    Dataset* QueryArchivos = nullptr;
    Dataset* QueryContactosTipos = nullptr;

    // The key the main connection's last INSERT generated (0 when none).
    qint64 LastInsertedId() const;

    // Display formats of the edit repository: brimMoney (",0.00 €;-,0.00 €"),
    // brimPercent2d ("#0.## %") and brimMail (links with "mailto:").
    static QString FormatMoney(double value);
    static QString FormatPercent(double value);
    static QString MailLink(const QString& address);

    // Pictures by number. Commands: 0 contacts, 1 calendar, 2 task list, 3 call,
    // 4 meeting, 5 task, 6 other, 7 personal, 8 e-mail, 9 settings, 10 list, 11 compact,
    // 12 backup, 13 restore, 14 calculator, 15 browser, 16 notepad, 17 help,
    // 18 suggestions, 19 remote support, 20 about.
    const ImageList cxImageListMain16x16;
    const ImageList cxImageListMain32x32;
    // List navigation: 0 first, 1 prior, 2 next, 3 last, 4 insert, 5 edit, 6 delete,
    // 7 view, 8 copy, 9 search, 10 refresh, 11 select, 12 print, 13 export.
    const ImageList cxImageListNav16x16;
    const ImageList cxImageListNav32x32;
    // Button glyphs, picked by a button's Tag: 0 accept, 1 cancel, 2 yes, 3 no, 4 help,
    // 5 open, 6 save, 7 delete, 8 clear, 9 apply.
    const ImageList cxImageListcxButtons;
    // Grid pop-up menus: 0 copy, 1 select all, 2 print, 3 export, 4 sort ascending,
    // 5 sort descending, 6 group, 7 filter.
    const ImageList cxImageListcxGridPopup;
    // Small marks: 0 checked, 1 unchecked, 2 attachment, 3 warning.
    const ImageList cxImageList10x10;

    SpellChecker dxSpellChecker1;

private:
    Connection* connection_ = nullptr;
    std::unique_ptr<Connection> idiomaConnection_;
    TranslationTable translations_;
    QString language_;
};

// The single data module, set while it exists.
extern TDataModuleMain* DataModuleMain;
