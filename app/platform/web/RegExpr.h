#pragma once
// The program's regular expressions, over PCRE2: patterns ignore case and work on whole
// characters (UTF), and every search stops after a bounded amount of work, so hostile
// text (a mail body, a pasted page) cannot stall the user-interface thread. A pattern
// that does not compile, and a search that runs out of its budget, find nothing.
#include <QString>
#include <QStringList>
#include <memory>

class RegExpr {
public:
    explicit RegExpr(const QString& pattern);
    ~RegExpr();
    RegExpr(const RegExpr&) = delete;
    RegExpr& operator=(const RegExpr&) = delete;

    bool IsValid() const { return code_ != nullptr; }

    struct Match {
        qsizetype start = 0;     // in UTF-16 units of the searched text
        qsizetype length = 0;
    };
    // The first match in `text` at or after `from`; false when there is none.
    bool Find(const QString& text, qsizetype from, Match& match) const;
    // Every match in document order; an empty match moves the search on by one character.
    QList<Match> FindAll(const QString& text) const;

private:
    struct Code;
    std::unique_ptr<Code> code_;
};

// `text` with each match of `pattern` (ignoring case) replaced: for each match in order,
// the first occurrence of the matched text in the working copy, compared without regard
// to case, becomes `replacement`. Used to strip "(name)" from address lists and to
// rewrite a META charset.
QString ReplaceRegExMatches(const QString& text, const QString& pattern, const QString& replacement);
