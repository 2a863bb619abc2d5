#include "platform/richtext/RtfReader.h"

#include "platform/data/DataText.h"
#include "platform/richtext/CodePageText.h"

#include <QStringDecoder>
#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

namespace rtf {

namespace {

constexpr int kMaxWordLength = 32;
constexpr int kMaxDigits = 10;
constexpr int kMaxHalfPoints = 3276;
constexpr int kMaxIndentTwips = 31680;   // 22 inches, the widest page RTF readers accept
constexpr int kMaxUnicodeSkip = 16;
constexpr int kNoFontChecked = -2;
constexpr qsizetype kPlainPiece = 64 * 1024;   // characters

// Where the text of the current group goes.
enum class Destination { Body, Skip, FontTable, ColorTable, Numbering };

enum class Word {
    Unknown,
    // document
    Ansi, AnsiCpg, Deff, Uc, U, Bin,
    // destinations
    FontTable, ColorTable, SkippedDestination, Numbering,
    // font and colour tables
    FontCharset, FontCodePage, Red, Green, Blue,
    // characters
    Plain, Bold, Italic, Underline, UnderlineNone, Font, FontSize, Colour, Protect,
    // paragraphs
    Par, Pard, Line, Tab, AlignLeft, AlignCentre, AlignRight, AlignJustify,
    FirstIndent, LeftIndent, ListOverride, Cell, Row, Page,
    // symbols
    Symbol
};

struct WordInfo {
    Word word;
    char16_t symbol = 0;
};

const std::unordered_map<std::string_view, WordInfo>& wordTable() {
    static const std::unordered_map<std::string_view, WordInfo> table = {
        {"ansi", {Word::Ansi}}, {"ansicpg", {Word::AnsiCpg}},
        {"deff", {Word::Deff}}, {"uc", {Word::Uc}}, {"u", {Word::U}}, {"bin", {Word::Bin}},
        {"fonttbl", {Word::FontTable}}, {"colortbl", {Word::ColorTable}},
        {"stylesheet", {Word::SkippedDestination}}, {"info", {Word::SkippedDestination}},
        {"listtable", {Word::SkippedDestination}}, {"listoverridetable", {Word::SkippedDestination}},
        {"object", {Word::SkippedDestination}}, {"pict", {Word::SkippedDestination}},
        {"nonshppict", {Word::SkippedDestination}}, {"shp", {Word::SkippedDestination}},
        {"fldinst", {Word::SkippedDestination}}, {"revtbl", {Word::SkippedDestination}},
        {"filetbl", {Word::SkippedDestination}}, {"header", {Word::SkippedDestination}},
        {"headerl", {Word::SkippedDestination}}, {"headerr", {Word::SkippedDestination}},
        {"headerf", {Word::SkippedDestination}}, {"footer", {Word::SkippedDestination}},
        {"footerl", {Word::SkippedDestination}}, {"footerr", {Word::SkippedDestination}},
        {"footerf", {Word::SkippedDestination}}, {"footnote", {Word::SkippedDestination}},
        {"annotation", {Word::SkippedDestination}}, {"xe", {Word::SkippedDestination}},
        {"tc", {Word::SkippedDestination}}, {"txe", {Word::SkippedDestination}},
        {"author", {Word::SkippedDestination}}, {"title", {Word::SkippedDestination}},
        {"pntext", {Word::SkippedDestination}}, {"listtext", {Word::SkippedDestination}},   // list labels
        {"generator", {Word::SkippedDestination}},
        {"pn", {Word::Numbering}},
        {"fcharset", {Word::FontCharset}}, {"cpg", {Word::FontCodePage}},
        {"red", {Word::Red}}, {"green", {Word::Green}}, {"blue", {Word::Blue}},
        {"plain", {Word::Plain}}, {"b", {Word::Bold}}, {"i", {Word::Italic}},
        {"ul", {Word::Underline}}, {"uld", {Word::Underline}}, {"uldash", {Word::Underline}},
        {"uldashd", {Word::Underline}}, {"uldashdd", {Word::Underline}}, {"uldb", {Word::Underline}},
        {"ulth", {Word::Underline}}, {"ulw", {Word::Underline}}, {"ulwave", {Word::Underline}},
        {"ulnone", {Word::UnderlineNone}}, {"f", {Word::Font}}, {"fs", {Word::FontSize}},
        {"cf", {Word::Colour}}, {"protect", {Word::Protect}},
        {"par", {Word::Par}}, {"pard", {Word::Pard}}, {"line", {Word::Line}}, {"tab", {Word::Tab}},
        {"ql", {Word::AlignLeft}}, {"qc", {Word::AlignCentre}}, {"qr", {Word::AlignRight}},
        {"qj", {Word::AlignJustify}}, {"fi", {Word::FirstIndent}}, {"li", {Word::LeftIndent}},
        {"ls", {Word::ListOverride}}, {"cell", {Word::Cell}}, {"nestcell", {Word::Cell}},
        {"row", {Word::Row}}, {"nestrow", {Word::Row}}, {"page", {Word::Page}},
        {"emdash", {Word::Symbol, u'\u2014'}}, {"endash", {Word::Symbol, u'\u2013'}},
        {"bullet", {Word::Symbol, u'\u2022'}}, {"lquote", {Word::Symbol, u'\u2018'}},
        {"rquote", {Word::Symbol, u'\u2019'}}, {"ldblquote", {Word::Symbol, u'\u201C'}},
        {"rdblquote", {Word::Symbol, u'\u201D'}},
    };
    return table;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct FontEntry {
    QString name;
    QByteArray bytes;   // the name as written, in the font's own code page until ';'
    int codePage = 0;   // 0: the document's \ansicpg
};

// Character state of one group; RTF restores it when the group closes.
struct GroupState {
    Destination destination = Destination::Body;
    bool bold = false, italic = false, underline = false, isProtected = false;
    int font = -1;           // -1: the default font
    int halfPoints = 24;
    int colour = 0;          // index into the colour table; 0 is automatic
    int unicodeSkip = 1;
};

struct ParagraphState {
    Alignment alignment = Alignment::Left;
    bool bullet = false;
    int firstIndent = 0, leftIndent = 0;
};

class Parser {
public:
    // plainOut: the plain text goes there as it is read, and no document is kept.
    Parser(const char* data, qsizetype size, bool highBytesAreUtf8, QString* plainOut = nullptr)
        : p_(data), end_(data + size), highBytesAreUtf8_(highBytesAreUtf8), plainOut_(plainOut) {}

    Document run(QString* problem);

private:
    GroupState& state() { return groups_.back(); }
    bool inBody() const { return overflowSkip_ == 0 && groups_.back().destination == Destination::Body; }

    void openGroup();
    void closeGroup();
    void controlWord();
    void controlSymbol(char c);
    void applyWord(const WordInfo& info, bool hasParam, int param);
    bool applyFlatWord(const WordInfo& info, bool star, int param);
    void plainByte(char c);
    void flushFontName();
    void endFontEntry();
    void hexByte(int byte, bool raw = false);

    int fontCodePage(int font) const;
    int textCodePage() const { return fontCodePage(groups_.back().font); }
    bool inSymbolFont();
    void putChar(char16_t c);
    void flushBytes();
    void syncFormat();
    void flushRun();
    void endParagraph();
    void skipBinary(long long count) { p_ += std::min<qsizetype>(std::max(count, 0LL), end_ - p_); }

    const char* p_;
    const char* end_;
    const bool highBytesAreUtf8_;
    QString* const plainOut_;
    bool plainParagraphHasText_ = false;
    bool plainParagraphEnded_ = false;
    std::vector<GroupState> groups_;
    // Groups opened beyond kMaxGroupDepth are read flat, with the deepest kept group's
    // state: their text is kept, their character attributes are not.
    int overflow_ = 0;        // groups opened beyond kMaxGroupDepth
    int overflowSkip_ = 0;    // the overflow group that began a destination read as nothing; 0: none
    bool flattened_ = false;
    int skipPending_ = 0;     // characters still to skip after \uN
    bool starPending_ = false;

    int ansiCodePage_ = 1252;
    int symbolCheckFont_ = kNoFontChecked;   // the font inSymbolFont() last answered for
    bool symbolFont_ = false;
    int defaultFont_ = 0;
    std::map<int, FontEntry> fonts_;
    int fontEntry_ = -1;
    std::vector<std::optional<Colour>> colours_;
    int red_ = -1, green_ = -1, blue_ = -1;

    CodePageText decoder_;
    QByteArray pendingBytes_;
    int pendingCodePage_ = 0;

    Document document_;
    Paragraph paragraph_;
    ParagraphState paragraphState_;
    QString runText_;
    CharFormat runFormat_;
    bool formatDirty_ = true;
    bool cellTabLast_ = false;
};

Document Parser::run(QString* problem) {
    groups_.reserve(64);
    groups_.push_back(GroupState{});
    groups_.back().destination = Destination::Skip;   // nothing before the first brace is text
    bool closedRoot = false;
    while (p_ < end_ && !closedRoot) {
        char c = *p_;
        if (skipPending_ > 0 && c != '{' && c != '}' && c != '\\' && c != '\r' && c != '\n') {
            ++p_;
            --skipPending_;
            continue;
        }
        switch (c) {
        case '{':
            ++p_;
            openGroup();
            break;
        case '}':
            ++p_;
            closeGroup();
            closedRoot = groups_.size() == 1 && overflow_ == 0;
            break;
        case '\\':
            ++p_;
            controlWord();
            break;
        case '\r':
        case '\n':
            ++p_;
            break;
        default:
            ++p_;
            plainByte(c);
            break;
        }
    }
    flushBytes();
    flushRun();
    if (plainOut_ != nullptr) {
        // The last paragraph ends with no line end; an empty one after it is none.
        if (!plainParagraphHasText_ && plainParagraphEnded_) plainOut_->chop(2);
    } else if (!paragraph_.runs.empty() || document_.paragraphs.empty()) {
        endParagraph();
    }
    if (problem != nullptr) {
        problem->clear();
        if (!closedRoot) *problem = DataText(QStringLiteral("El archivo termina antes de cerrar su último grupo: está cortado."));
        if (flattened_) {
            if (!problem->isEmpty()) *problem += u' ';
            *problem += DataText(QStringLiteral("Tiene grupos anidados en más de %1 niveles: se han leído sin anidar."))
                            .arg(RtfReader::kMaxGroupDepth);
        }
        // A group closed too early ends the document with the rest of the file unread.
        const bool restIsBlank = std::all_of(p_, end_, [](char c) { return c == '\0' || QChar::isSpace(uchar(c)); });
        if (closedRoot && !restIsBlank) {
            if (!problem->isEmpty()) *problem += u' ';
            *problem += DataText(QStringLiteral("El archivo sigue después de cerrar su último grupo: el resto no se ha "
                                                "leído."));
        }
    }
    return std::move(document_);
}

void Parser::openGroup() {
    flushBytes();
    skipPending_ = 0;
    starPending_ = false;
    if (groups_.size() > size_t(RtfReader::kMaxGroupDepth)) {
        ++overflow_;
        flattened_ = true;
        return;
    }
    GroupState copy = groups_.back();
    if (groups_.size() == 1) copy.destination = Destination::Body;   // the document group
    groups_.push_back(copy);
}

void Parser::closeGroup() {
    flushBytes();
    skipPending_ = 0;
    starPending_ = false;
    if (overflow_ > 0) {
        --overflow_;
        if (overflowSkip_ > overflow_) overflowSkip_ = 0;
        return;
    }
    if (groups_.size() <= 1) return;
    Destination closing = groups_.back().destination;
    groups_.pop_back();
    if (closing == Destination::FontTable) endFontEntry();
    formatDirty_ = true;
}

void Parser::controlWord() {
    if (p_ >= end_) return;
    char c = *p_;
    if (!isLetter(c)) {
        ++p_;
        controlSymbol(c);
        return;
    }
    const char* start = p_;
    while (p_ < end_ && isLetter(*p_)) ++p_;
    std::string_view name(start, size_t(std::min<qsizetype>(p_ - start, kMaxWordLength + 1)));
    bool negative = false, hasParam = false;
    if (p_ < end_ && *p_ == '-' && p_ + 1 < end_ && isDigit(p_[1])) {
        negative = true;
        ++p_;
    }
    long long value = 0;
    int digits = 0;
    while (p_ < end_ && isDigit(*p_)) {
        if (digits < kMaxDigits) value = value * 10 + (*p_ - '0');
        ++digits;
        ++p_;
        hasParam = true;
    }
    value = std::clamp(negative ? -value : value, -2147483647LL, 2147483647LL);
    if (p_ < end_ && *p_ == ' ') ++p_;   // the delimiting space belongs to the word

    if (skipPending_ > 0) {
        // \bin data is never text, even while skipping after \uN.
        if (name == "bin") skipBinary(value);
        --skipPending_;
        return;
    }
    const auto& table = wordTable();
    auto found = name.size() <= size_t(kMaxWordLength) ? table.find(name) : table.end();
    WordInfo info = found == table.end() ? WordInfo{Word::Unknown} : found->second;
    applyWord(info, hasParam, int(value));
}

void Parser::controlSymbol(char c) {
    if (c == '\'') {
        int high = p_ < end_ ? hexValue(*p_) : -1;
        int low = p_ + 1 < end_ ? hexValue(p_[1]) : -1;
        if (high >= 0 && p_ + 1 == end_) ++p_;   // half an escape at the end of the input
        if (high < 0 || low < 0) return;
        p_ += 2;
        if (skipPending_ > 0) {
            --skipPending_;
            return;
        }
        hexByte(high * 16 + low);
        return;
    }
    if (skipPending_ > 0) {
        --skipPending_;
        return;
    }
    switch (c) {
    case '*': starPending_ = true; return;
    case '\\': case '{': case '}':
        plainByte(c);   // in a Symbol font these are symbols too
        return;
    case '~': if (inBody()) putChar(u'\u00A0'); return;
    case '-': if (inBody()) putChar(u'\u00AD'); return;
    case '_': if (inBody()) putChar(u'\u2011'); return;
    case '\r': case '\n': if (inBody()) endParagraph(); return;   // "\" before a line end is \par
    case '\t': if (inBody()) putChar(u'\t'); return;
    default: return;
    }
}

// A word in a group read flat: false when it is not to be applied. Destinations begun
// there are read as nothing until their group closes; character attributes stay those
// of the deepest kept group, whose own state cannot be restored when these groups close.
bool Parser::applyFlatWord(const WordInfo& info, bool star, int param) {
    if (info.word == Word::Bin) {
        skipBinary(param);
        return false;
    }
    if (overflowSkip_ > 0 || state().destination != Destination::Body) return false;
    switch (info.word) {
    case Word::FontTable: case Word::ColorTable: case Word::SkippedDestination: case Word::Numbering:
        overflowSkip_ = overflow_;
        return false;
    case Word::Unknown:
        if (star) overflowSkip_ = overflow_;
        return false;
    case Word::Plain: case Word::Bold: case Word::Italic: case Word::Underline: case Word::UnderlineNone:
    case Word::Protect: case Word::Font: case Word::FontSize: case Word::Colour: case Word::Uc:
        return false;
    default:
        if (star) {
            overflowSkip_ = overflow_;
            return false;
        }
        return true;
    }
}

void Parser::applyWord(const WordInfo& info, bool hasParam, int param) {
    const bool star = starPending_;
    starPending_ = false;
    if (overflow_ > 0 && !applyFlatWord(info, star, param)) return;
    GroupState& s = state();
    const bool on = !hasParam || param != 0;

    // Words that change where the text goes, or that are never text.
    switch (info.word) {
    case Word::Bin:
        skipBinary(param);
        return;
    case Word::Unknown:
        if (star) s.destination = Destination::Skip;
        return;
    case Word::FontTable:
        flushBytes();
        s.destination = Destination::FontTable;
        return;
    case Word::ColorTable:
        flushBytes();
        s.destination = Destination::ColorTable;
        colours_.clear();
        red_ = green_ = blue_ = -1;
        return;
    case Word::SkippedDestination:
        flushBytes();
        s.destination = Destination::Skip;
        return;
    case Word::Numbering:
        flushBytes();
        if (s.destination == Destination::Body) paragraphState_.bullet = true;
        s.destination = Destination::Numbering;
        return;
    default:
        if (star && s.destination == Destination::Body) {
            // An optional destination this reader does not know, named by a known word.
            s.destination = Destination::Skip;
            return;
        }
        break;
    }

    switch (s.destination) {
    case Destination::Skip:
    case Destination::Numbering:
        return;
    case Destination::FontTable:
        switch (info.word) {
        case Word::Font:
            endFontEntry();
            fontEntry_ = param;
            fonts_[param].name.clear();
            break;
        case Word::U:
            if (fontEntry_ >= 0 && fonts_[fontEntry_].name.size() < 256) {
                flushFontName();
                fonts_[fontEntry_].name += QChar(char16_t(param));
            }
            skipPending_ = s.unicodeSkip;
            break;
        case Word::FontCharset:
            if (fontEntry_ >= 0) fonts_[fontEntry_].codePage = codePageOfCharset(param);
            break;
        case Word::FontCodePage:
            if (fontEntry_ >= 0 && param > 0) fonts_[fontEntry_].codePage = param;
            break;
        default: break;
        }
        return;
    case Destination::ColorTable:
        switch (info.word) {
        case Word::Red: red_ = std::clamp(param, 0, 255); break;
        case Word::Green: green_ = std::clamp(param, 0, 255); break;
        case Word::Blue: blue_ = std::clamp(param, 0, 255); break;
        default: break;
        }
        return;
    case Destination::Body:
        break;
    }

    switch (info.word) {
    case Word::AnsiCpg: if (param > 0) ansiCodePage_ = param; return;
    case Word::Ansi: ansiCodePage_ = 1252; return;
    case Word::Deff:
        defaultFont_ = param;
        formatDirty_ = true;
        symbolCheckFont_ = kNoFontChecked;
        return;
    case Word::Uc: s.unicodeSkip = std::clamp(param, 0, kMaxUnicodeSkip); return;
    case Word::U: {
        // \u takes a signed 16-bit value; anything else is not a character, and
        // control characters other than the tab are not text.
        char16_t c = param < -32768 || param > 65535 ? u'\uFFFD' : char16_t(param < 0 ? param + 65536 : param);
        if (c >= 0x20 || c == u'\t') putChar(c);
        skipPending_ = s.unicodeSkip;
        return;
    }
    case Word::Plain:
        s.bold = s.italic = s.underline = s.isProtected = false;
        s.font = -1;
        s.halfPoints = 24;
        s.colour = 0;
        formatDirty_ = true;
        return;
    case Word::Bold: s.bold = on; formatDirty_ = true; return;
    case Word::Italic: s.italic = on; formatDirty_ = true; return;
    case Word::Underline: s.underline = on; formatDirty_ = true; return;
    case Word::UnderlineNone: s.underline = false; formatDirty_ = true; return;
    case Word::Protect: s.isProtected = on; formatDirty_ = true; return;
    case Word::Font: flushBytes(); s.font = param; formatDirty_ = true; return;
    case Word::FontSize:
        s.halfPoints = hasParam && param > 0 ? std::min(param, kMaxHalfPoints) : 24;
        formatDirty_ = true;
        return;
    case Word::Colour: s.colour = std::max(param, 0); formatDirty_ = true; return;
    case Word::Par: case Word::Page: endParagraph(); return;
    case Word::Row:
        if (cellTabLast_ && runText_.endsWith(u'\t')) runText_.chop(1);
        endParagraph();
        return;
    case Word::Cell: putChar(u'\t'); cellTabLast_ = true; return;
    case Word::Line: putChar(QChar::LineSeparator); return;
    case Word::Tab: putChar(u'\t'); return;
    case Word::Symbol: putChar(info.symbol); return;
    case Word::Pard: paragraphState_ = ParagraphState{}; return;
    case Word::AlignLeft: paragraphState_.alignment = Alignment::Left; return;
    case Word::AlignCentre: paragraphState_.alignment = Alignment::Centre; return;
    case Word::AlignRight: paragraphState_.alignment = Alignment::Right; return;
    case Word::AlignJustify: paragraphState_.alignment = Alignment::Justified; return;
    case Word::FirstIndent:
        paragraphState_.firstIndent = std::clamp(param, -kMaxIndentTwips, kMaxIndentTwips);
        return;
    case Word::LeftIndent:
        paragraphState_.leftIndent = std::clamp(param, -kMaxIndentTwips, kMaxIndentTwips);
        return;
    case Word::ListOverride: paragraphState_.bullet = param > 0; return;
    default: return;
    }
}

int Parser::fontCodePage(int font) const {
    auto found = fonts_.find(font < 0 ? defaultFont_ : font);
    if (found == fonts_.end() || found->second.codePage == 0) return ansiCodePage_;
    return found->second.codePage;
}

// Asked for every plain byte of the body: the answer is kept while the font stays.
bool Parser::inSymbolFont() {
    const int font = state().font;
    if (font != symbolCheckFont_) {
        symbolCheckFont_ = font;
        symbolFont_ = textCodePage() == kSymbolCodePage;
    }
    return symbolFont_;
}

void Parser::plainByte(char c) {
    if (overflowSkip_ > 0) return;
    switch (state().destination) {
    case Destination::Body:
        // In a Symbol font every byte is a symbol, the letters too.
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= 0x20 && inSymbolFont()))
            hexByte(static_cast<unsigned char>(c), true);
        else if (c == '\t') putChar(u'\t');
        else if (static_cast<unsigned char>(c) >= 0x20) putChar(char16_t(c));   // controls are not text
        return;
    case Destination::FontTable:
        if (fontEntry_ < 0) return;
        if (c == ';') endFontEntry();
        else if (fonts_[fontEntry_].name.size() + fonts_[fontEntry_].bytes.size() < 256) fonts_[fontEntry_].bytes += c;
        return;
    case Destination::ColorTable:
        if (c != ';') return;
        if (red_ < 0 && green_ < 0 && blue_ < 0) colours_.emplace_back();
        else colours_.emplace_back(Colour{uint8_t(std::max(red_, 0)), uint8_t(std::max(green_, 0)), uint8_t(std::max(blue_, 0))});
        red_ = green_ = blue_ = -1;
        return;
    case Destination::Skip:
    case Destination::Numbering:
        return;
    }
}

// A font's name is in its own code page (a Japanese font is named in 932), or in \uN.
void Parser::flushFontName() {
    if (fontEntry_ < 0) return;
    FontEntry& font = fonts_[fontEntry_];
    if (font.bytes.isEmpty()) return;
    // A Symbol font's own name is written in letters, not in symbols.
    const bool ownPage = font.codePage > 0 && font.codePage != kSymbolCodePage;
    decoder_.append(ownPage ? font.codePage : ansiCodePage_, font.bytes.constData(), font.bytes.size(), font.name);
    font.bytes.clear();
}

void Parser::endFontEntry() {
    flushFontName();
    symbolCheckFont_ = kNoFontChecked;
    if (fontEntry_ >= 0 && fonts_[fontEntry_].name.trimmed().compare(u"Symbol", Qt::CaseInsensitive) == 0)
        fonts_[fontEntry_].codePage = kSymbolCodePage;
    fontEntry_ = -1;
}

// raw: the byte stood in the input itself rather than in \'hh.
void Parser::hexByte(int byte, bool raw) {
    if (!inBody()) {
        if (state().destination == Destination::FontTable) plainByte(char(byte));
        return;
    }
    if (byte < 0x20) {   // no code page has text below 0x20, nor a trail byte there
        if (byte == '\t') putChar(u'\t');
        return;
    }
    int codePage = raw && highBytesAreUtf8_ && byte >= 0x80 ? kUtf8CodePage : textCodePage();
    if (!pendingBytes_.isEmpty() && codePage != pendingCodePage_) flushBytes();
    pendingCodePage_ = codePage;
    pendingBytes_.append(char(byte));
}

void Parser::flushBytes() {
    if (pendingBytes_.isEmpty()) return;
    if (formatDirty_) syncFormat();
    cellTabLast_ = false;
    decoder_.append(pendingCodePage_, pendingBytes_.constData(), pendingBytes_.size(), runText_);
    pendingBytes_.clear();
}

void Parser::putChar(char16_t c) {
    if (!inBody()) return;
    if (!pendingBytes_.isEmpty()) flushBytes();
    if (formatDirty_) syncFormat();
    cellTabLast_ = false;
    runText_ += QChar(c);
    // Plain text needs no runs: a long one goes out in pieces, all but a last tab that
    // the end of a table row may still take back.
    if (plainOut_ != nullptr && runText_.size() >= kPlainPiece && c != u'\t') flushRun();
}

// Makes the run being filled carry the group's character attributes.
void Parser::syncFormat() {
    formatDirty_ = false;
    const GroupState& s = state();
    CharFormat format;
    format.bold = s.bold;
    format.italic = s.italic;
    format.underline = s.underline;
    format.isProtected = s.isProtected;
    format.halfPoints = s.halfPoints;
    auto font = fonts_.find(s.font < 0 ? defaultFont_ : s.font);
    if (font != fonts_.end()) format.fontFamily = font->second.name.trimmed();
    if (s.colour > 0 && size_t(s.colour) < colours_.size()) format.color = colours_[size_t(s.colour)];
    if (format == runFormat_) return;
    flushRun();
    runFormat_ = std::move(format);
}

void Parser::flushRun() {
    if (runText_.isEmpty()) return;
    if (plainOut_ != nullptr) {
        appendPlainText(*plainOut_, runText_);
        plainParagraphHasText_ = true;
        runText_.resize(0);   // keeps its room for the next run
        return;
    }
    paragraph_.runs.push_back(Run{std::move(runText_), runFormat_});
    paragraph_.runs.back().text.squeeze();   // the model keeps no growth room
    runText_ = QString();
}

void Parser::endParagraph() {
    flushBytes();
    flushRun();
    cellTabLast_ = false;
    if (plainOut_ != nullptr) {
        *plainOut_ += kLineEnd;
        plainParagraphHasText_ = false;
        plainParagraphEnded_ = true;
        return;
    }
    paragraph_.alignment = paragraphState_.alignment;
    paragraph_.bullet = paragraphState_.bullet;
    paragraph_.firstIndentTwips = paragraphState_.firstIndent;
    paragraph_.leftIndentTwips = paragraphState_.leftIndent;
    document_.paragraphs.push_back(std::move(paragraph_));
    paragraph_ = Paragraph{};
}

// Plain text: one paragraph per line. Control characters other than the tab
// are not text here either.
Document readPlainText(QString text) {
    text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n'; });
    Document document;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && text[i] != u'\r' && text[i] != u'\n') continue;
        Paragraph paragraph;
        paragraph.runs.push_back(Run{text.mid(start, i - start), CharFormat{}});
        paragraph.runs.back().format.halfPoints = 0;
        if (paragraph.runs.back().text.isEmpty()) paragraph.runs.clear();
        document.paragraphs.push_back(std::move(paragraph));
        if (i + 1 < size && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    return document;
}

qsizetype rtfStart(const char* data, qsizetype size) {
    qsizetype i = 0;
    if (size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF') i = 3;
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    if (size - i >= 5 && std::string_view(data + i, 5) == "{\\rtf") return i;
    return -1;
}

}  // namespace

bool RtfReader::looksLikeRtf(const QByteArray& bytes) {
    return rtfStart(bytes.constData(), bytes.size()) >= 0;
}

Document RtfReader::read(const QByteArray& bytes, QString* problem) {
    qsizetype start = rtfStart(bytes.constData(), bytes.size());
    if (start < 0) {
        if (problem != nullptr) problem->clear();
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (utf8.hasError()) {
            text.clear();
            CodePageText decoder;
            decoder.append(1252, bytes.constData(), bytes.size(), text);
        }
        return readPlainText(text);
    }
    return Parser(bytes.constData() + start, bytes.size() - start, false).run(problem);
}

QString RtfReader::plainText(const QByteArray& bytes) {
    const qsizetype start = rtfStart(bytes.constData(), bytes.size());
    if (start < 0) return read(bytes).plainText();
    QString text;
    Parser(bytes.constData() + start, bytes.size() - start, false, &text).run(nullptr);
    return text;
}

Document RtfReader::read(const QString& text, QString* problem) {
    QByteArray utf8 = text.toUtf8();
    qsizetype start = rtfStart(utf8.constData(), utf8.size());
    if (start < 0) {
        if (problem != nullptr) problem->clear();
        return readPlainText(text);
    }
    return Parser(utf8.constData() + start, utf8.size() - start, true).run(problem);
}

QString RtfReader::plainText(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    const qsizetype start = rtfStart(utf8.constData(), utf8.size());
    if (start < 0) return readPlainText(text).plainText();
    QString plain;
    Parser(utf8.constData() + start, utf8.size() - start, true, &plain).run(nullptr);
    return plain;
}

}  // namespace rtf
