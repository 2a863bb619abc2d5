#include "platform/data/SqliteFunctions.h"

#include "platform/data/SearchFolding.h"

#include <QCollator>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// SQLite refuses longer LIKE patterns too (SQLITE_LIMIT_LIKE_PATTERN_LENGTH).
constexpr int kMaxPatternBytes = 50000;

// The next code point of UTF-8 text at `i`, moving past it; a byte that starts no valid
// sequence reads as U+FFFD, as SQLite's own conversion reads it.
char32_t nextCodePoint(const unsigned char* text, int size, int& i) {
    const unsigned char lead = text[i++];
    if (lead < 0x80)
        return lead;
    const int following = lead >= 0xf8 ? -1 : lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc2 ? 1 : -1;
    if (following < 0 || i + following > size)
        return 0xfffd;
    char32_t c = lead & (0x3f >> following);
    for (int k = 0; k < following; ++k) {
        if ((text[i + k] & 0xc0) != 0x80)
            return 0xfffd;
        c = (c << 6) | (text[i + k] & 0x3f);
    }
    i += following;
    // Past the last code point, a surrogate, or a longer form than the code point needs.
    constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) || c < kShortest[following])
        return 0xfffd;
    return c;
}

// A value folded as searchFoldedCodePoints folds it, into room kept from row to row: a scan
// of a million rows folds each without allocating, and plain ASCII, the most of every name,
// takes no table look-up. Folded into bytes (for a look for plain ASCII text), what folds to
// ASCII is that byte and anything else a byte no ASCII text holds.
template <typename Char>
std::basic_string_view<Char> foldInto(sqlite3_value* value, std::basic_string<Char>& room) {
    const auto written = [](char32_t c) { return sizeof(Char) > 1 || c < 0x80 ? Char(c) : Char(0xff); };
    const auto* text = sqlite3_value_text(value);
    const int size = sqlite3_value_bytes(value);
    if (room.size() < size_t(size))
        room.resize(size_t(size));
    Char* folded = room.data();
    size_t length = 0;
    for (int i = 0; i < size;) {
        if (const unsigned char b = text[i]; b < 0x80) {
            folded[length++] = Char(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++i;
            continue;
        }
        const char32_t c = nextCodePoint(text, size, i);
        if (length > 0 && makesEnye(char32_t(folded[length - 1]), c))
            folded[length - 1] = written(U'ñ');
        else if (const char32_t f = searchFolded(c); f != kFoldedAway)
            folded[length++] = written(f);
    }
    return {folded, length};
}

// "%" any run, "_" one character, escape makes the next character literal.
// Greedy with one backtrack point: linear in practice, never recursive.
bool likeMatches(std::u32string_view pattern, std::u32string_view text, char32_t escape) {
    size_t p = 0, t = 0;
    size_t starP = std::u32string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char32_t c = pattern[p];
            if (c == U'%' && c != escape) {
                starP = ++p;
                starT = t;
                continue;
            }
            bool literal = false;
            if (escape && c == escape && p + 1 < pattern.size()) {
                c = pattern[p + 1];
                literal = true;
            }
            if ((!literal && c == U'_') || c == text[t]) {
                p += literal ? 2 : 1;
                ++t;
                continue;
            }
        }
        if (starP == std::u32string_view::npos)
            return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == U'%' && pattern[p] != escape)
        ++p;
    return p == pattern.size();
}

// A pattern bound once for a whole scan is folded once: SQLite keeps it with the statement
// while the argument stays the same, and with it the room each row is folded into. The
// search boxes' pattern, "%text%" with no other wildcard, is a plain look for the text.
struct FoldedPattern {
    FoldedPattern(std::u32string_view folded, char32_t escapeWith) : text(folded), escape(escapeWith) {
        const auto plain = [this](char32_t c) { return c != U'%' && c != U'_' && c != escape; };
        contains = text.size() >= 2 && text.front() == U'%' && text.back() == U'%' && escape != U'%' &&
                   std::all_of(text.begin() + 1, text.end() - 1, plain);
        if (contains && std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; }))
            asciiLooked = std::string(text.begin() + 1, text.end() - 1);
    }
    bool matches(sqlite3_value* value) const {
        if (!contains)
            return likeMatches(text, foldInto(value, room), escape);
        if (asciiLooked)
            return foldInto(value, asciiRoom).find(*asciiLooked) != std::string_view::npos;
        return foldInto(value, room).find(std::u32string_view(text).substr(1, text.size() - 2)) !=
               std::u32string_view::npos;
    }
    std::u32string text;
    char32_t escape;
    bool contains;
    std::optional<std::string> asciiLooked;   // the text looked for, when plain ASCII
    mutable std::u32string room;
    mutable std::string asciiRoom;
};

// The escape character folded; false when the argument is not one character.
bool foldedEscape(sqlite3_value* value, char32_t& escape) {
    const auto* text = sqlite3_value_text(value);
    if (sqlite3_value_bytes(value) == 1 && text[0] < 0x80) {   // the search's own '!', at once
        escape = searchFolded(text[0]);
        return true;
    }
    thread_local std::u32string escapeRoom;
    const std::u32string_view e = foldInto(value, escapeRoom);
    escape = e.size() == 1 ? e[0] : 0;
    return e.size() == 1;
}

// Answers a LIKE call by `matching` its pattern (the value `patternValue`, escaped by the
// one character of `escapeValue`, or by none when null), folded once for the statement.
template <typename Matching>
void answerLike(sqlite3_context* context, sqlite3_value* patternValue, sqlite3_value* escapeValue, Matching matching) {
    if (sqlite3_value_bytes(patternValue) > kMaxPatternBytes) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    if (escapeValue && !foldedEscape(escapeValue, escape)) {
        sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
        return;
    }
    const auto* pattern = static_cast<const FoldedPattern*>(sqlite3_get_auxdata(context, 0));
    std::unique_ptr<FoldedPattern> made;
    if (!pattern || pattern->escape != escape) {
        thread_local std::u32string patternRoom;
        made = std::make_unique<FoldedPattern>(foldInto(patternValue, patternRoom), escape);
        pattern = made.get();
    }
    sqlite3_result_int(context, matching(*pattern) ? 1 : 0);
    // Handed over last: SQLite may free it before sqlite3_set_auxdata returns.
    if (made) sqlite3_set_auxdata(context, 0, made.release(), [](void* p) { delete static_cast<FoldedPattern*>(p); });
}

void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
    answerLike(context, argv[0], argc == 3 ? argv[2] : nullptr,
               [argv](const FoldedPattern& pattern) { return pattern.matches(argv[1]); });
}

// likeAny(pattern, escape, value, ...): whether any value that is not NULL is LIKE the
// pattern, as likeFunction compares them. A search over many columns makes one call a row
// instead of one a column: a scan of a million rows spends a third less.
void likeAnyFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    answerLike(context, argv[0], argv[1], [argc, argv](const FoldedPattern& pattern) {
        for (int i = 2; i < argc; ++i)
            if (sqlite3_value_type(argv[i]) != SQLITE_NULL && pattern.matches(argv[i])) return true;
        return false;
    });
}

// The connection opens before the user's language is known and outlives a change of it,
// so the collation follows the locale of the moment, one collator per thread.
int localeCompare(void*, int lengthA, const void* a, int lengthB, const void* b) {
    thread_local QLocale locale = collationLocale();
    thread_local QCollator collator(locale);
    if (const QLocale now = collationLocale(); now != locale) {
        locale = now;
        collator = QCollator(now);
    }
    return collator.compare(QStringView(static_cast<const char16_t*>(a), lengthA / 2),
                            QStringView(static_cast<const char16_t*>(b), lengthB / 2));
}

} // namespace

sqlite3* sqliteHandle(const QSqlDatabase& db) {
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool installSqliteFunctions(const QSqlDatabase& db) {
    return installSqliteFunctions(sqliteHandle(db));
}

bool installSqliteFunctions(sqlite3* handle) {
    if (!handle)
        return false;
    // A colleague's dropped column, named in a statement written before, must fail as missing:
    // read as the text of its name it would be stored, compared and shown as a value.
    if (sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr) != SQLITE_OK ||
        sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr) != SQLITE_OK)
        return false;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    if (sqlite3_create_function(handle, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function(handle, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function(handle, kLikeAny, -1, flags, nullptr, likeAnyFunction, nullptr, nullptr) != SQLITE_OK)
        return false;
    return sqlite3_create_collation_v2(handle, kLocaleCollation, SQLITE_UTF16, nullptr, localeCompare, nullptr) ==
           SQLITE_OK;
}

QLocale collationLocale() {
    const QLocale system;
    // Under the C locale (services, tests) sort as the program's own language does.
    return system.language() == QLocale::C ? QLocale(QLocale::Spanish, QLocale::Spain) : system;
}
