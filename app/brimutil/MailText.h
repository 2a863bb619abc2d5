#pragma once
// Text work of libBrimUtil.so, without any library of the program: UTF-16 to UTF-8,
// ";"-separated lists, and an HTML body turned into the plain text a mailto address can
// carry.
#include <string>
#include <string_view>
#include <vector>

namespace brimutil {

// Broken surrogates become U+FFFD.
std::string Utf8(const char16_t* text);
// Pieces between ";", trimmed of blanks, empty ones dropped.
std::vector<std::string> SplitList(const std::string& list);
// True when the text holds "<html" in any letter case.
bool LooksLikeHtml(std::string_view text);
// The text a reader sees: tags dropped (with the contents of head, script and style),
// line breaks at <br> and block ends, entities decoded, runs of blank lines closed up.
std::string HtmlToText(std::string_view html);

}  // namespace brimutil
