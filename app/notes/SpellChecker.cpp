/*
 * Keeps a list of dictionary entries, narrows it to the files present in a data folder, and loads
 * them on a worker thread into one Store that is published under mutex_ as a shared pointer. Check
 * and Suggest copy that pointer under the lock and then query the Store without holding it, so a
 * load that finishes meanwhile cannot free the dictionaries they are using. Words added at run
 * time go to addedWords_ and to User.dic, and UserWordsChanged tells listeners to check again.
 * Prepare must run before LoadInBackground, which loads only what Prepare kept.
 */
#include "notes/SpellChecker.h"

#include "platform/data/FileReplacing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <hunspell/hunspell.h>

namespace {
// Owns one Hunspell handle and converts words between QString and the dictionary's own encoding,
// falling back to UTF-8 when Qt has no codec of that name.
struct HunspellDictionary {
    Hunhandle* handle = nullptr;
    QString file;
    QByteArray encoding;
    ~HunspellDictionary() { if (handle) Hunspell_destroy(handle); }

    bool spells(const QString& word) const
    {
        return Hunspell_spell(handle, encoded(word).constData()) != 0;
    }

    QStringList suggest(const QString& word) const
    {
        char** list = nullptr;
        const int count = Hunspell_suggest(handle, &list, encoded(word).constData());
        QStringDecoder decode(encoding.constData());
        QStringList result;
        for (int i = 0; i < count; ++i)
            result << (decode.isValid() ? QString(decode(QByteArray(list[i]))) : QString::fromUtf8(list[i]));
        // Freed with the handle that made the list, and only after every string has been copied
        // into result.
        Hunspell_free_list(handle, &list, count);
        return result;
    }

    QByteArray encoded(const QString& word) const
    {
        QStringEncoder encode(encoding.constData());
        return encode.isValid() ? QByteArray(encode(word)) : word.toUtf8();
    }
};
}  // namespace

struct SpellChecker::Store {
    std::vector<std::unique_ptr<HunspellDictionary>> dictionaries;
    QSet<QString> userWords;
};

SpellChecker::SpellChecker()
{
    using Kind = DictionaryItem::Kind;
    items_ = {
        {Kind::Hunspell, "es_ES.dic", "es_ES.aff", 3082},
        {Kind::Hunspell, "en_US.dic", "en_US.aff", 1033},
        {Kind::Hunspell, "ca_ES.dic", "ca_ES.aff", 1027},
        {Kind::Hunspell, "de_DE.dic", "de_DE.aff", 1031},
        {Kind::Hunspell, "fr_FR.dic", "fr_FR.aff", 1036},
        {Kind::User, "User.dic", {}, 0},
    };
}

SpellChecker::~SpellChecker()
{
    // The worker's lambda captures this and writes loaded_, so it must end before the members go
    // away.
    if (worker_) {
        worker_->wait();
        delete worker_;
    }
}

void SpellChecker::Prepare(const QString& dataPath)
{
    const QDir folder(dataPath);
    dataPath_ = dataPath;
    std::vector<DictionaryItem> kept;
    // item is a copy, so a skipped entry's relative names never reach kept.
    for (DictionaryItem item : items_) {
        const QString dictionary = folder.filePath(item.dictionaryFile);
        const QString affix = item.kind == DictionaryItem::Kind::Hunspell
                                  ? folder.filePath(item.affixFile) : QString();
        // A User entry has an empty affix path, so only its word file must exist; a Hunspell entry
        // needs both files.
        if (!QFileInfo::exists(dictionary) || (!affix.isEmpty() && !QFileInfo::exists(affix)))
            continue;
        item.dictionaryFile = dictionary;
        item.affixFile = affix;
        item.enabled = true;
        kept.push_back(item);
    }
    items_ = std::move(kept);
}

void SpellChecker::LoadInBackground()
{
    if (worker_)
        return;
    // The lambda gets its own copy of items_, so a later Prepare cannot change the list mid-load;
    // a second call while a worker exists does nothing.
    worker_ = QThread::create([this, items = items_] { load(items); });
    // Queued, so Loaded arrives on this object's thread after load has published loaded_.
    connect(worker_, &QThread::finished, this, &SpellChecker::Loaded, Qt::QueuedConnection);
    worker_->start(QThread::LowPriority);
}

bool SpellChecker::WaitUntilLoaded(int milliseconds)
{
    // True with no worker at all; otherwise true if the thread ends within the time.
    return !worker_ || worker_->wait(QDeadlineTimer(milliseconds));
}

void SpellChecker::load(std::vector<DictionaryItem> items)
{
    auto result = std::make_shared<Store>();
    for (const DictionaryItem& item : items) {
        if (item.kind == DictionaryItem::Kind::User) {
            QFile words(item.dictionaryFile);
            // Blank lines are skipped and each word is trimmed; repeats collapse in the set.
            if (words.open(QIODevice::ReadOnly | QIODevice::Text))
                for (const QByteArray& line : words.readAll().split('\n'))
                    if (!line.trimmed().isEmpty())
                        result->userWords.insert(QString::fromUtf8(line.trimmed()));
            continue;
        }
        auto dictionary = std::make_unique<HunspellDictionary>();
        dictionary->handle = Hunspell_create(QFile::encodeName(item.affixFile).constData(),
                                             QFile::encodeName(item.dictionaryFile).constData());
        // A dictionary Hunspell cannot open is left out and the others still load.
        if (!dictionary->handle)
            continue;
        dictionary->file = item.dictionaryFile;
        dictionary->encoding = Hunspell_get_dic_encoding(dictionary->handle);
        result->dictionaries.push_back(std::move(dictionary));
    }
    QMutexLocker lock(&mutex_);
    loaded_ = std::move(result);
}

QStringList SpellChecker::LoadedDictionaries() const
{
    QMutexLocker lock(&mutex_);
    QStringList files;
    if (loaded_)
        for (const auto& dictionary : loaded_->dictionaries)
            files << dictionary->file;
    return files;
}

bool SpellChecker::Check(const QString& word) const
{
    std::shared_ptr<Store> loaded;
    {
        QMutexLocker lock(&mutex_);
        loaded = loaded_;
        if (addedWords_.contains(word))
            return true;
    }
    // With nothing loaded, or a load that found no word lists, every word passes, so nothing is
    // underlined.
    if (!loaded || (loaded->dictionaries.empty() && loaded->userWords.isEmpty()))
        return true;
    if (loaded->userWords.contains(word))
        return true;
    for (const auto& dictionary : loaded->dictionaries)
        if (dictionary->spells(word))
            return true;
    return false;
}

QStringList SpellChecker::Suggest(const QString& word, int limit) const
{
    std::shared_ptr<Store> loaded;
    {
        QMutexLocker lock(&mutex_);
        loaded = loaded_;
    }
    QStringList result;
    if (!loaded)
        return result;
    for (const auto& dictionary : loaded->dictionaries)
        for (const QString& suggestion : dictionary->suggest(word)) {
            // Tested before appending, so the result never exceeds limit: with limit 8 and five
            // from the first dictionary, then a, b (a repeat), c, d, e from the second, a, c and d
            // make eight and the call returns at e.
            if (result.size() >= limit)
                return result;
            if (!result.contains(suggestion))
                result << suggestion;
        }
    return result;
}

bool SpellChecker::AddToUserDictionary(const QString& word)
{
    if (dataPath_.isEmpty())
        return false;
    // The whole list is written again, so a full disk never leaves half a word in it.
    const QString path = QDir(dataPath_).filePath(QStringLiteral("User.dic"));
    QByteArray words;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        // An unreadable file fails the whole call, so a write never replaces words it did not
        // read.
        words = existing.readAll();
    }
    // A file whose last line lacks its end must not glue the new word onto it.
    if (!words.isEmpty() && !words.endsWith('\n'))
        words += '\n';
    words += word.toUtf8() + '\n';
    QString error;
    if (!WriteFileReplacing(path, words, error))
        return false;
    {
        QMutexLocker lock(&mutex_);
        // Recorded only after the file is written; Check looks here first because the loaded Store
        // is never changed.
        addedWords_.insert(word);
    }
    emit UserWordsChanged();
    return true;
}
