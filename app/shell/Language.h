#pragma once
// The languages the program speaks, and the texts of the standard dialogs in the
// current one. The Spanish texts are the program's own; the others come from the
// translation table.
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <functional>

struct LanguageInfo {
    const char* name;    // as stored in LanguageName and as the column of table Idioma
    const char* code;    // LanguageCode: the per-language rows of ACTIVIDADES and CONTACTOS_TIPOS
    int localeId;        // the locale number the settings refer to
    int codePage;        // the Windows code page its texts were kept in before Unicode
};

// The language the program's texts are written in: the default one, and the translation
// table's own column.
inline const QString kSpanishLanguage = QStringLiteral("Español");

// The language of `name`, accepting "中文" and "日本語" for Chinese and Japanese; null when unknown.
const LanguageInfo* FindLanguage(const QString& name);

// The locale of the language `name` (Spanish for an unknown name): dates, numbers and
// calendars follow it.
QLocale LocaleOfLanguage(const QString& name);

// The code page of the language of `locale` (the program's, once it speaks one): what a
// text file of neither a byte-order mark nor UTF-8 is read in. 1252 for another language.
int LegacyCodePage(const QLocale& locale = QLocale());

// Makes the locale of `name` the default one and loads Qt's own texts for it (file
// dialogs, colour dialog, calendars) into `qtTexts`; false when Qt ships none for it.
bool LoadQtLanguage(const QString& name, QTranslator& qtTexts);

// Maps the native names "中文" and "日本語" to the stored names; other names are kept.
QString StoredLanguageName(const QString& name);

// The eleven texts the standard dialogs show, in the current language.
struct DialogTexts {
    QString warning = "Atención";
    QString error = "Error";
    QString information = "Información";
    QString confirm = "Confirmar";
    QString yes = "Sí";
    QString no = "No";
    QString ok = "Aceptar";
    QString cancel = "Cancelar";
    QString help = "Ayuda";
    QString abort = "Abortar";
    QString retry = "Reintentar";
    QString showDetails = "Mostrar detalles...";
    QString hideDetails = "Ocultar detalles...";

    // Every text passed through `translate` (the Spanish one is the source).
    static DialogTexts translated(const std::function<QString(const QString&)>& translate);
};

const DialogTexts& CurrentDialogTexts();
void SetCurrentDialogTexts(const DialogTexts& texts);

// Gives Qt's own button texts (OK, Cancel, Yes, ...) in the current language. Installed
// once on the application; it reads CurrentDialogTexts() at every lookup, so a language
// switch needs no reinstall.
class DialogTextTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;
    bool isEmpty() const override { return false; }
};
