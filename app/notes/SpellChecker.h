#pragma once
// Spell checking with Hunspell dictionaries found in the data folder, plus the user's
// own word list. Dictionaries load on a worker thread so start-up does not wait for
// them; until they are loaded every word passes.
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QThread;

struct DictionaryItem {
    enum class Kind { Hunspell, User };
    Kind kind;
    QString dictionaryFile;   // relative to the data folder until prepared
    QString affixFile;        // Hunspell only
    int languageId = 0;
    bool enabled = false;
};

class SpellChecker : public QObject {
    Q_OBJECT
public:
    SpellChecker();   // the five Hunspell dictionaries (es_ES, en_US, ca_ES, de_DE, fr_FR) and User.dic
    ~SpellChecker() override;

    const std::vector<DictionaryItem>& Dictionaries() const { return items_; }

    // Keeps the dictionaries whose files exist in `dataPath` (with their full paths,
    // enabled) and drops the others.
    void Prepare(const QString& dataPath);

    // Loads the kept dictionaries on a worker thread; emits Loaded() when done.
    void LoadInBackground();
    bool WaitUntilLoaded(int milliseconds);

    // The dictionaries that loaded, by dictionary file, in load order.
    QStringList LoadedDictionaries() const;
    // True when a loaded dictionary or the user's list knows `word`, or nothing is loaded yet.
    bool Check(const QString& word) const;
    // Up to `limit` replacements for `word`: the first loaded dictionary's (the current
    // language) first, then the others', without repeats.
    QStringList Suggest(const QString& word, int limit = 8) const;
    // Appends `word` to "User.dic" of the data folder (UTF-8, one word a line, made when
    // missing); the word is known from then on. False when the file cannot be written.
    bool AddToUserDictionary(const QString& word);

signals:
    void Loaded();
    void UserWordsChanged();

private:
    struct Store;
    void load(std::vector<DictionaryItem> items);

    std::vector<DictionaryItem> items_;
    QString dataPath_;
    QSet<QString> addedWords_;   // under mutex_
    QThread* worker_ = nullptr;
    mutable QMutex mutex_;
    std::shared_ptr<Store> loaded_;   // set once, under mutex_
};
