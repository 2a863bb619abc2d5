#pragma once
// A text searched for in others without regard to case or accents, over UTF-8 and without
// a QString per text: each code point is folded as searchFolded folds it, so a text is
// found exactly where searchFoldedText(text).contains(searchFoldedText(needle)) finds it.
//
// The texts to search are folded into one buffer, each closed by a byte that UTF-8 never
// holds, so that one search over all of a row's texts finds only a match within one text.
#include <QStringView>

#include <string>
#include <string_view>

class CaseFoldedSearch {
public:
    explicit CaseFoldedSearch(QStringView needle);

    // False for a needle that UTF-8 cannot hold (a lone surrogate): search the QStrings
    // that searchFoldedText gives instead.
    bool usable() const { return usable_; }
    bool foundIn(std::string_view foldedTexts) const;
    bool begins(std::string_view foldedText) const { return foldedText.starts_with(needle_); }

    // Each appends one text, folded and closed. UTF-8 that does not decode is read as
    // QString::fromUtf8 reads it, with its replacement characters.
    static void appendUtf8(std::string& texts, std::string_view utf8);
    static void appendText(std::string& texts, QStringView text);
    static void appendInteger(std::string& texts, qint64 value);   // its decimal digits

private:
    std::string needle_;
    bool usable_ = false;
};
