/*
 * Holds the fixed table of languages and resolves a language name to its table entry, its locale
 * and its legacy code page. FindLanguage is where every name lookup starts: it first turns the
 * native Chinese and Japanese names into the stored ones, and LocaleOfLanguage and LoadQtLanguage
 * build on it. The dialog texts live in one function-local static that SetCurrentDialogTexts
 * replaces. CurrentDialogTexts and DialogTextTranslator read that static at every call, so a
 * language switch takes effect without reinstalling the translator.
 */
#include "shell/Language.h"

#include <QLibraryInfo>

#include <array>

namespace {
// Names are compared after UTF-8 conversion, so the Chinese and Japanese entries carry their
// stored English names, which is what StoredLanguageName maps to.
constexpr std::array<LanguageInfo, 7> kLanguages{{
    {"Español", "ES", 1034, 1252},
    {"English", "EN", 1033, 1252},
    {"Català", "CA", 1027, 1252},
    {"Deutsch", "DE", 1031, 1252},
    {"Français", "FR", 1036, 1252},
    {"Chinese", "CN", 2052, 936},
    {"Japanese", "JP", 1041, 932},
}};

// The locales the languages' locale numbers stand for.
constexpr std::array<std::pair<int, QLocale::Language>, 7> kLocales{{
    {1034, QLocale::Spanish}, {1033, QLocale::English}, {1027, QLocale::Catalan}, {1031, QLocale::German},
    {1036, QLocale::French},  {2052, QLocale::Chinese}, {1041, QLocale::Japanese},
}};

// Function-local, so the Spanish defaults exist from the first use onward, before any translation
// has been set.
DialogTexts& current()
{
    static DialogTexts texts;
    return texts;
}
}  // namespace

// Only exact matches of the two native names are mapped; any other spelling passes through
// unchanged and may then fail FindLanguage.
QString StoredLanguageName(const QString& name)
{
    if (name == QStringLiteral("中文"))
        return QStringLiteral("Chinese");
    if (name == QStringLiteral("日本語"))
        return QStringLiteral("Japanese");
    return name;
}

const LanguageInfo* FindLanguage(const QString& name)
{
    const QString stored = StoredLanguageName(name);
    // The returned pointer points into a constant static array, so it stays valid for the life of
    // the program.
    for (const LanguageInfo& language : kLanguages)
        if (stored == QString::fromUtf8(language.name))
            return &language;
    return nullptr;
}

// Starts from the Spanish defaults and replaces each listed text with translate(spanish); a
// translator that returns its input leaves that field in Spanish.
DialogTexts DialogTexts::translated(const std::function<QString(const QString&)>& translate)
{
    DialogTexts texts;
    for (QString* text : {&texts.warning, &texts.error, &texts.information, &texts.confirm,
                          &texts.yes, &texts.no, &texts.ok, &texts.cancel, &texts.help,
                          &texts.abort, &texts.retry, &texts.showDetails, &texts.hideDetails})
        *text = translate(*text);
    return texts;
}

const DialogTexts& CurrentDialogTexts() { return current(); }

void SetCurrentDialogTexts(const DialogTexts& texts)
{
    // Dialogs built from now on show the new texts; open windows keep theirs.
    current() = texts;
}

QString DialogTextTranslator::translate(const char* context, const char* sourceText,
                                        const char* /*disambiguation*/, int /*n*/) const
{
    // Qt names its standard buttons in these contexts, some with a mnemonic "&".
    const QByteArray where(context);
    // An empty string tells Qt there is no translation here, so any other context falls back to
    // the other installed translators or to the source text.
    if (where != "QPlatformTheme" && where != "QDialogButtonBox" && where != "QMessageBox")
        return {};
    QByteArray source(sourceText);
    // Strips mnemonics so that "&Yes" and "Yes" both match; the returned text carries no mnemonic.
    source.replace("&", "");
    const DialogTexts& texts = current();
    if (source == "OK") return texts.ok;
    if (source == "Cancel") return texts.cancel;
    if (source == "Yes") return texts.yes;
    if (source == "No") return texts.no;
    if (source == "Help") return texts.help;
    if (source == "Abort") return texts.abort;
    if (source == "Retry") return texts.retry;
    if (source == "Show Details...") return texts.showDetails;
    if (source == "Hide Details...") return texts.hideDetails;
    // Buttons not listed fall back the same way as unknown contexts.
    return {};
}

QLocale LocaleOfLanguage(const QString& name)
{
    const LanguageInfo* language = FindLanguage(name);
    // An unknown name gives a null language, so the loop matches nothing and Spanish (Spain) is
    // returned. English and Chinese get a fixed territory; "Deutsch", for example, gives German
    // and leaves the territory to QLocale.
    for (const auto& [id, locale] : kLocales)
        if (language && language->localeId == id)
            return QLocale(locale, locale == QLocale::English  ? QLocale::UnitedStates
                                   : locale == QLocale::Chinese ? QLocale::China
                                                                 : QLocale::AnyTerritory);
    return QLocale(QLocale::Spanish, QLocale::Spain);
}

int LegacyCodePage(const QLocale& locale)
{
    // Goes from the QLocale language to the locale number through kLocales, then to the code page
    // through kLanguages: a Japanese locale finds 1041, then 932.
    for (const auto& [id, language] : kLocales)
        if (language == locale.language())
            for (const LanguageInfo& info : kLanguages)
                if (info.localeId == id)
                    return info.codePage;
    return 1252;
}

bool LoadQtLanguage(const QString& name, QTranslator& qtTexts)
{
    const QLocale locale = LocaleOfLanguage(name);
    // The default locale is set before loading, so it changes even when no qtbase file is found
    // and the call returns false.
    QLocale::setDefault(locale);
    // Looks in Qt's translation folder for qtbase_ files named after the locale's UI languages.
    return qtTexts.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
