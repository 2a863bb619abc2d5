#include "platform/data/SqliteFunctions.h"

#include "platform/data/SearchFolding.h"

#include <QCollator>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <string_view>

namespace {

// SQLite refuses longer LIKE patterns too (SQLITE_LIMIT_LIKE_PATTERN_LENGTH).
constexpr int kMaxPatternBytes = 50000;

std::u32string foldedCodePoints(sqlite3_value* value) {
    const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(value));
    return searchFoldedCodePoints(QStringView(text, sqlite3_value_bytes16(value) / 2));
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

void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
    if (sqlite3_value_bytes(argv[0]) > kMaxPatternBytes) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const std::u32string e = foldedCodePoints(argv[2]);
        if (e.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0];
    }
    const std::u32string pattern = foldedCodePoints(argv[0]);
    const std::u32string text = foldedCodePoints(argv[1]);
    sqlite3_result_int(context, likeMatches(pattern, text, escape) ? 1 : 0);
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
    sqlite3* handle = sqliteHandle(db);
    if (!handle)
        return false;
    const int flags = SQLITE_UTF16 | SQLITE_DETERMINISTIC;
    if (sqlite3_create_function(handle, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function(handle, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr) != SQLITE_OK)
        return false;
    return sqlite3_create_collation_v2(handle, kLocaleCollation, SQLITE_UTF16, nullptr, localeCompare, nullptr) ==
           SQLITE_OK;
}

QLocale collationLocale() {
    const QLocale system;
    // Under the C locale (services, tests) sort as the program's own language does.
    return system.language() == QLocale::C ? QLocale(QLocale::Spanish, QLocale::Spain) : system;
}
