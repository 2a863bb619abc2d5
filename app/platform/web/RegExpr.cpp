#include "platform/web/RegExpr.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace {
// Enough for any real page or address list; a pattern that backtracks without end on a
// crafted text gives up instead of freezing the window.
constexpr uint32_t kMatchLimit = 200000;
constexpr uint32_t kDepthLimit = 5000;

PCRE2_SPTR16 Units(const QString& text) { return reinterpret_cast<PCRE2_SPTR16>(text.utf16()); }
}  // namespace

struct RegExpr::Code {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_match_data* data = nullptr;
    ~Code() {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

RegExpr::RegExpr(const QString& pattern) {
    auto code = std::make_unique<Code>();
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Broken UTF-16 in the searched text (a lone surrogate) is skipped over, not an error.
    code->code = pcre2_compile(Units(pattern), PCRE2_SIZE(pattern.size()),
                               PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (!code->code) return;
    code->context = pcre2_match_context_create(nullptr);
    code->data = pcre2_match_data_create_from_pattern(code->code, nullptr);
    if (!code->context || !code->data) return;
    pcre2_set_match_limit(code->context, kMatchLimit);
    pcre2_set_depth_limit(code->context, kDepthLimit);
    code_ = std::move(code);
}

RegExpr::~RegExpr() = default;

bool RegExpr::Find(const QString& text, qsizetype from, Match& match) const {
    if (!code_ || from < 0 || from > text.size()) return false;
    const int found = pcre2_match(code_->code, Units(text), PCRE2_SIZE(text.size()), PCRE2_SIZE(from), 0,
                                  code_->data, code_->context);
    if (found <= 0) return false;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(code_->data);
    // \K in a lookbehind can put the end before the start; such a match covers nothing.
    match.start = qsizetype(ovector[0]);
    match.length = ovector[1] > ovector[0] ? qsizetype(ovector[1] - ovector[0]) : 0;
    return true;
}

QList<RegExpr::Match> RegExpr::FindAll(const QString& text) const {
    QList<Match> matches;
    Match match;
    qsizetype from = 0;
    while (from <= text.size() && Find(text, from, match)) {
        matches.append(match);
        qsizetype next = match.start + match.length;
        if (match.length == 0) {
            next = match.start + 1;
            if (next < text.size() && text.at(next - 1).isHighSurrogate() && text.at(next).isLowSurrogate()) ++next;
        }
        from = next;
    }
    return matches;
}

QString ReplaceRegExMatches(const QString& text, const QString& pattern, const QString& replacement) {
    const RegExpr expression(pattern);
    QString result = text;
    for (const RegExpr::Match& match : expression.FindAll(text)) {
        if (match.length == 0) continue;   // an empty match has nothing to replace
        const QString matched = text.mid(match.start, match.length);
        const qsizetype at = result.indexOf(matched, 0, Qt::CaseInsensitive);
        if (at >= 0) result.replace(at, matched.size(), replacement);
    }
    return result;
}
