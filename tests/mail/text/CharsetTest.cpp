/*
 * Checks the charset vocabulary of _tvCharset in both directions: names read as code pages, pages
 * written as names, and a _tvCharset object set by name or by page. The kRows table drives the
 * broad check. pageOf feeds a std::string to the lookup, and disguised reshapes a name into the
 * raw form a mail header can carry. Results that fall back to the ANSI or OEM page depend on the
 * process-wide pages held by Psdk, so each test sets them first. The last test changes the ANSI
 * page and puts it back.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "text/Charset.h"

namespace {

// The vocabulary: each page, the name written for it ("" for none) and the names read
// as it, separated by "|".
struct CharsetRow {
    // The code page the row describes. The test checks it against every name in read and uses it
    // as the input for codePageToCharsetName.
    int codePage;
    // An empty string means codePageToCharsetName must return false for this page and leave an
    // empty or null buffer. A written name need not read back as this page: "euc-jp" is written
    // for 20932 but read as 51932.
    const char* written;
    // An empty string gives getline no tokens, so no name is checked as reading to this page. Rows
    // 20932 and 54936 use that.
    const char* read;
};

// The counts at the end of the first test follow this table: 150 rows, 424 distinct read names and
// 140 non-empty written names. Adding, removing or renaming an entry means updating those three
// numbers.
const CharsetRow kRows[] = {
    {37, "ibm037", "cp037|csibm037|ebcdic|ebcdic-cp-ca|ebcdic-cp-nl|ebcdic-cp-us|ebcdic-cp-wt|ibm037"},
    {437, "ibm437", "cp437|cspc8codepage437|ibm437"},
    {500, "ibm500", "cp500|csibm500|ebcdic-cp-be|ebcdic-cp-ch|ibm500"},
    {708, "asmo-708", "asmo-708"},
    {709, "", "asmo-449|asmo-449+"},
    {720, "dos-720", "dos-720"},
    {737, "ibm737", "ibm737"},
    {775, "ibm775", "ibm775"},
    {850, "ibm850", "cp850|ibm850"},
    {852, "ibm852", "cp852|ibm852"},
    {855, "ibm855", "cp855|ibm855"},
    {857, "ibm857", "cp857|ibm857"},
    {858, "ibm00858", "ccsid00858|cp00858|cp858|ibm00858"},
    {860, "ibm860", "cp860|ibm860"},
    {861, "ibm861", "cp861|ibm861"},
    {862, "dos-862", "cp862|dos-862|ibm862"},
    {863, "ibm863", "cp863|ibm863"},
    {864, "ibm864", "cp864|ibm864"},
    {865, "ibm865", "cp865|ibm865"},
    {866, "cp866", "cp866|ibm866"},
    {869, "ibm869", "cp869|ibm869"},
    {870, "ibm870", "cp870|csibm870|ebcdic-cp-roece|ebcdic-cp-yu|ibm870"},
    {874, "windows-874", "dos-874|iso-8859-11|tis-620|windows-874"},
    {875, "cp875", "cp875"},
    {932, "shift_jis", "csshiftjis|cswindows31j|ms-kanji|shift-jis|shiftjis|sjis|x-ms-cp932|x-sjis"},
    {936, "gb2312", "chinese|cn-gb|csgb2312|csgb231280|csiso58gb231280|gb-2312-80|gb18030|gb18030-2000|gb2312|gb2312-80|gbk|iso-ir-58"},
    {949, "ks_c_5601-1987", "csksc56011987|iso-ir-149|korean|ks-c-5601|ks-c-5601-1987|ks-c-5601-1989|ks-c5601|ksc-5601|ksc5601"},
    {950, "big5", "big5|big5-hkscs|cn-big5|csbig5|x-x-big5"},
    {1026, "ibm1026", "cp1026|csibm1026|ibm1026"},
    {1047, "ibm01047", "ibm01047"},
    {1140, "ibm01140", "ccsid01140|cp01140|ebcdic-us-37+euro|ibm01140"},
    {1141, "ibm01141", "ccsid01141|cp01141|ebcdic-de-273+euro|ibm01141"},
    {1142, "ibm01142", "ccsid01142|cp01142|ebcdic-dk-277+euro|ebcdic-no-277+euro|ibm01142"},
    {1143, "ibm01143", "ccsid01143|cp01143|ebcdic-fi-278+euro|ebcdic-se-278+euro|ibm01143"},
    {1144, "ibm01144", "ccsid01144|cp01144|ebcdic-it-280+euro|ibm01144"},
    {1145, "ibm01145", "ccsid01145|cp01145|ebcdic-es-284+euro|ibm01145"},
    {1146, "ibm01146", "ccsid01146|cp01146|ebcdic-gb-285+euro|ibm01146"},
    {1147, "ibm01147", "ccsid01147|cp01147|ebcdic-fr-297+euro|ibm01147"},
    {1148, "ibm01148", "ccsid01148|cp01148|ibm01148"},
    {1149, "ibm01149", "ccsid01149|cp01149|ebcdic-is-871+euro|ibm01149"},
    {1200, "unicode", "iso-10646-ucs-2|ucs-2|ucs2|unicode|utf-16|utf-16le|utf16|utf16le"},
    {1201, "unicodefffe", "unicodefffe|utf-16be|utf16be"},
    {1250, "windows-1250", "cp1250|windows-1250|x-cp1250"},
    {1251, "windows-1251", "cp1251|windows-1251|x-cp1251"},
    {1252, "windows-1252", "cp1252|windows-1252|x-ansi"},
    {1253, "windows-1253", "cp1253|windows-1253"},
    {1254, "windows-1254", "cp1254|windows-1254"},
    {1255, "windows-1255", "cp1255|windows-1255"},
    {1256, "windows-1256", "cp1256|windows-1256"},
    {1257, "windows-1257", "cp1257|windows-1257"},
    {1258, "windows-1258", "cp1258|windows-1258"},
    {1361, "johab", "johab"},
    {10000, "macintosh", "macintosh|macroman"},
    {10001, "x-mac-japanese", "macjapanese|x-mac-japanese"},
    {10002, "x-mac-chinesetrad", "macchinesetrad|x-mac-chinesetrad"},
    {10003, "x-mac-korean", "mackorean|x-mac-korean"},
    {10004, "x-mac-arabic", "macarabic|x-mac-arabic"},
    {10005, "x-mac-hebrew", "machebrew|x-mac-hebrew"},
    {10006, "x-mac-greek", "macgreek|x-mac-greek"},
    {10007, "x-mac-cyrillic", "maccyrillic|x-mac-cyrillic"},
    {10008, "x-mac-chinesesimp", "macchinesesimp|x-mac-chinesesimp"},
    {10010, "x-mac-romanian", "x-mac-romanian"},
    {10017, "x-mac-ukrainian", "x-mac-ukrainian"},
    {10021, "x-mac-thai", "x-mac-thai"},
    {10029, "x-mac-ce", "maccentraleurope|x-mac-ce"},
    {10079, "x-mac-icelandic", "macicelandic|x-mac-icelandic"},
    {10081, "x-mac-turkish", "macturkish|x-mac-turkish"},
    {10082, "x-mac-croatian", "x-mac-croatian"},
    {20000, "x-chinese-cns", "x-chinese-cns"},
    {20001, "x-cp20001", "x-cp20001"},
    {20002, "x-chinese-eten", "x-chinese-eten"},
    {20003, "x-cp20003", "x-cp20003"},
    {20004, "x-cp20004", "x-cp20004"},
    {20005, "x-cp20005", "x-cp20005"},
    {20105, "x-ia5", "irv|x-ia5"},
    {20106, "x-ia5-german", "din-66003|german|x-ia5-german"},
    {20107, "x-ia5-swedish", "sen-850200-b|swedish|x-ia5-swedish"},
    {20108, "x-ia5-norwegian", "norwegian|ns-4551-1|x-ia5-norwegian"},
    {20127, "us-ascii", "ansi-x3.4-1968|ansi-x3.4-1986|ascii|cp367|csascii|ibm367|iso-646.irv:1991|iso-ir-6|iso646-us|us-ascii"},
    {20261, "x-cp20261", "x-cp20261"},
    {20269, "x-cp20269", "x-cp20269"},
    {20273, "ibm273", "cp273|csibm273|ibm273"},
    {20277, "ibm277", "csibm277|ebcdic-cp-dk|ebcdic-cp-no|ibm277"},
    {20278, "ibm278", "cp278|csibm278|ebcdic-cp-fi|ebcdic-cp-se|ibm278"},
    {20280, "ibm280", "cp280|csibm280|ebcdic-cp-it|ibm280"},
    {20284, "ibm284", "cp284|csibm284|ebcdic-cp-es|ibm284"},
    {20285, "ibm285", "cp285|csibm285|ebcdic-cp-gb|ibm285"},
    {20290, "ibm290", "cp290|csibm290|ebcdic-jp-kana|ibm290"},
    {20297, "ibm297", "cp297|csibm297|ebcdic-cp-fr|ibm297"},
    {20420, "ibm420", "cp420|csibm420|ebcdic-cp-ar1|ibm420"},
    {20423, "ibm423", "cp423|csibm423|ebcdic-cp-gr|ibm423"},
    {20424, "ibm424", "cp424|csibm424|ebcdic-cp-he|ibm424"},
    {20833, "x-ebcdic-koreanextended", "x-ebcdic-koreanextended"},
    {20838, "ibm-thai", "csibmthai|ibm-thai"},
    {20866, "koi8-r", "cskoi8r|koi|koi8|koi8-r|koi8r"},
    {20871, "ibm871", "cp871|csibm871|ebcdic-cp-is|ibm871"},
    {20880, "ibm880", "cp880|csibm880|ebcdic-cyrillic|ibm880"},
    {20905, "ibm905", "cp905|csibm905|ebcdic-cp-tr|ibm905"},
    {20924, "ibm00924", "ccsid00924|cp00924|ebcdic-latin9--euro|ibm00924"},
    {20932, "euc-jp", ""},
    {20936, "x-cp20936", "x-cp20936"},
    {20949, "x-cp20949", "x-cp20949"},
    {21025, "cp1025", "cp1025"},
    {21027, "", "x-cp21027"},
    {21866, "koi8-u", "koi8-ru|koi8-u"},
    {28591, "iso-8859-1", "cp819|csisolatin1|ibm819|iso-8859-1|iso-8859-1:1987|iso-ir-100|latin-1|latin1"},
    {28592, "iso-8859-2", "csisolatin2|iso-8859-2|iso-8859-2:1987|iso-ir-101|latin-2|latin2"},
    {28593, "iso-8859-3", "csisolatin3|iso-8859-3|iso-8859-3:1988|iso-ir-109|latin-3|latin3"},
    {28594, "iso-8859-4", "csisolatin4|iso-8859-4|iso-8859-4:1988|iso-ir-110|latin-4|latin4"},
    {28595, "iso-8859-5", "csisolatincyrillic|cyrillic|iso-8859-5|iso-8859-5:1988|iso-ir-144"},
    {28596, "iso-8859-6", "arabic|csisolatinarabic|ecma-114|iso-8859-6|iso-8859-6:1987|iso-ir-127"},
    {28597, "iso-8859-7", "csisolatingreek|ecma-118|elot-928|greek|greek8|iso-8859-7|iso-8859-7:1987|iso-ir-126"},
    {28598, "iso-8859-8", "csisolatinhebrew|hebrew|iso-8859-8|iso-8859-8 visual|iso-8859-8:1988|iso-ir-138|logical|visual"},
    {28599, "iso-8859-9", "csisolatin5|iso-8859-9|iso-8859-9:1989|iso-ir-148|latin-5|latin5"},
    {28603, "iso-8859-13", "iso-8859-13"},
    {28605, "iso-8859-15", "csisolatin9|iso-8859-15|latin-9|latin9"},
    {29001, "x-europa", "x-europa"},
    {38598, "iso-8859-8-i", "iso-8859-8-i"},
    {50000, "", "x-user-defined"},
    {50220, "iso-2022-jp", "csiso2022jp|iso-2022-jp"},
    {50221, "csiso2022jp", "iso-2022-jp-1"},
    {50222, "iso-2022-jp", "iso-2022-jp-2"},
    {50225, "iso-2022-kr", "csiso2022kr|iso-2022-kr|iso-2022-kr-7|iso-2022-kr-7bit"},
    {50227, "x-cp50227", "cp50227|x-cp50227"},
    {50930, "", "cp930"},
    {50931, "", "x-ebcdic-japaneseanduscanada"},
    {50933, "", "cp933"},
    {50935, "", "cp935"},
    {50937, "", "cp937"},
    {50939, "", "cp939"},
    {51932, "euc-jp", "cseucpkdfmtjapanese|euc-jp|iso-2022-jpeuc|x-euc|x-euc-jp"},
    {51936, "euc-cn", "euc-cn|x-euc-cn"},
    {51949, "euc-kr", "cseuckr|euc-kr|iso-2022-kr-8|iso-2022-kr-8bit"},
    {51950, "", "euc-tw"},
    {52936, "hz-gb-2312", "hz-gb-2312"},
    {54936, "gb18030", ""},
    {57002, "x-iscii-de", "x-iscii-de"},
    {57003, "x-iscii-be", "x-iscii-be"},
    {57004, "x-iscii-ta", "x-iscii-ta"},
    {57005, "x-iscii-te", "x-iscii-te"},
    {57006, "x-iscii-as", "x-iscii-as"},
    {57007, "x-iscii-or", "x-iscii-or"},
    {57008, "x-iscii-ka", "x-iscii-ka"},
    {57009, "x-iscii-ma", "x-iscii-ma"},
    {57010, "x-iscii-gu", "x-iscii-gu"},
    {57011, "x-iscii-pa", "x-iscii-pa"},
    {65000, "utf-7", "csunicode11utf7|unicode-1-1-utf-7|unicode-2-0-utf-7|utf-7|x-unicode-1-1-utf-7|x-unicode-2-0-utf-7"},
    {65001, "utf-8", "unicode-1-1-utf-8|unicode-2-0-utf-8|utf-8|utf8|x-unicode-1-1-utf-8|x-unicode-2-0-utf-8"},
    {65005, "utf-32", "utf-32"},
    {65006, "utf-32be", "utf-32be"},
};

// The lookup takes a StringBuffer, so the name is copied into a temporary. Anything the lookup
// does to the buffer stays local and never reaches the caller's string.
int pageOf(const std::string& name) {
    StringBuffer sb;
    sb.append(name.c_str());
    return _tvCharset::charsetNameToCodePage(sb);
}

// Upper case, "-" written as "_" and surrounding blanks: how names arrive from mail headers.
std::string disguised(std::string name) {
    for (char& c : name) {
        // std::toupper is given an unsigned char value, because passing a negative char to it is
        // undefined.
        c = char(std::toupper(static_cast<unsigned char>(c)));
        if (c == '-') c = '_';
    }
    return " \t" + name + "\r\n";
}

// For each row, every read name and its disguised form must give the row's page. The page must
// then write exactly the row's written name, with a true result only when that name is non-empty.
TEST(Charset, ReadsEveryTabledNameAndWritesEveryTabledPage) {
    Psdk::setAnsiCodePage(1252);
    std::set<std::string> names;
    int written = 0;
    for (const CharsetRow& row : kRows) {
        // Splits the row's read list on "|". The stream is local, so each row starts from its own
        // list.
        std::stringstream read(row.read);
        for (std::string name; std::getline(read, name, '|');) {
            // The set counts a name listed twice only once, which is what the 424 at the end
            // compares against.
            names.insert(name);
            EXPECT_EQ(pageOf(name), row.codePage) << name;
            EXPECT_EQ(pageOf(disguised(name)), row.codePage) << name;
        }
        StringBuffer out;
        out.append("stale");
        EXPECT_EQ(_tvCharset::codePageToCharsetName(row.codePage, out), *row.written != 0) << row.codePage;
        // getString may come back null after a failed write. Null is compared as "".
        EXPECT_STREQ(out.getString() ? out.getString() : "", row.written) << row.codePage;
        // Counts the rows that have a written name. At the end this must match the 140 non-empty
        // written names.
        written += *row.written != 0;
    }
    EXPECT_EQ(names.size(), 424u);
    EXPECT_EQ(std::size(kRows), 150u);
    EXPECT_EQ(written, 140);
}

// Covers name shapes the table does not list. "l1", "us", "l9", "ANSI" and the empty name all give
// the ANSI page (1252 here), while "oem" gives 0 through this lookup. Unknown names give 0, and so
// does "utf-8x", so a name that only begins with a known one is not accepted.
TEST(Charset, NormalisesAndFallsBackToTheAnsiPage) {
    Psdk::setAnsiCodePage(1252);
    const struct { const char* name; int codePage; } cases[] = {
        {"UTF_8", 65001}, {" utf8\r\n", 65001}, {"X-UNICODE-2-0-UTF-8", 65001}, {"Shift_JIS", 932},
        {"l1", 1252}, {"us", 1252}, {"l9", 1252}, {"", 1252}, {"ANSI", 1252}, {"oem", 0},
        {"x-ms-cp932", 932}, {"iso-8859-8 visual", 28598}, {"iso-8859-8-i", 38598},
        {"no-such-charset", 0}, {"utf-8x", 0},
    };
    // The name is printed with each failure, so a failing row can be found without an index.
    for (const auto& c : cases) EXPECT_EQ(pageOf(c.name), c.codePage) << c.name;
    // isValidCharsetName is given a name with a trailing blank and mixed case. It must accept it
    // and rewrite the caller's buffer to the lower-case, trimmed form.
    StringBuffer valid;
    valid.append("Big5 ");
    EXPECT_TRUE(_tvCharset::isValidCharsetName(valid));
    EXPECT_STREQ(valid.getString(), "big5");   // normalised in place
}

// Each case starts from a charset set to 65001, so the expectations also show what a call leaves
// behind. A rejected name such as "nonsense" gives page 0 and an empty name, not the earlier
// 65001. A null name gives the ANSI page with its written name, and "oem" gives the OEM page 437
// set on the line below.
TEST(Charset, SettingByNameAndByPage) {
    Psdk::setAnsiCodePage(1252);
    Psdk::setOemCodePage(437);
    const struct { const char* name; bool ok; int codePage; const char* written; } cases[] = {
        {"shift_jis", true, 932, "shift_jis"},
        {"SHIFT-JIS", true, 932, "shift_jis"},
        {"oem", true, 437, "ibm437"},
        {"default", true, 0, ""},
        {"DEFAULT", false, 0, ""},
        {"x-user-defined", true, 0, ""},
        {"X-USER-DEFINED", true, 50000, ""},
        {"cp930", true, 50930, ""},
        {nullptr, true, 1252, "windows-1252"},
        {"gb18030", true, 936, "gb2312"},
        {"nonsense", false, 0, ""},
    };
    // A fresh object for each case keeps one case's state from leaking into the next.
    for (const auto& c : cases) {
        _tvCharset charset;
        charset.setByCodePage(65001);
        EXPECT_EQ(charset.setByName(c.name), c.ok) << c.name;
        EXPECT_EQ(charset.getCodePage(), c.codePage) << c.name;
        EXPECT_STREQ(charset.getName(), c.written) << c.name;
    }
    // setByName("cp930") above keeps 50930 with an empty name, but setByCodePage(50930) leaves
    // page 0. The two ways of setting differ for a page that has no written name.
    _tvCharset charset;
    charset.setByCodePage(50930);   // known by name only: cleared
    EXPECT_EQ(charset.getCodePage(), 0);
    // Set by page, 54936 keeps both its page and the name "gb18030", although that name read
    // through setByName gives 936 and "gb2312".
    charset.setByCodePage(54936);
    EXPECT_STREQ(charset.getName(), "gb18030");
    _tvCharset copy;
    // copyFrom must report success and carry over both the page and the name of the source.
    EXPECT_TRUE(copy.copyFrom(charset));
    EXPECT_EQ(copy.getCodePage(), 54936);
    EXPECT_STREQ(copy.getName(), "gb18030");
}

// The ANSI page is set to 50930, a page with no written name. "ansi" is accepted but leaves page
// 0, while "l1" keeps 50930 with an empty name.
TEST(Charset, AnAnsiPageWithoutWrittenName) {
    Psdk::setAnsiCodePage(50930);
    _tvCharset charset;
    EXPECT_TRUE(charset.setByName("ansi"));
    EXPECT_EQ(charset.getCodePage(), 0);   // setByCodePage clears for a page without name
    EXPECT_TRUE(charset.setByName("l1"));
    EXPECT_EQ(charset.getCodePage(), 50930);
    EXPECT_STREQ(charset.getName(), "");
    // The ANSI page is process-wide and outlives this test, so it is put back to 1252.
    Psdk::setAnsiCodePage(1252);
}

}  // namespace
