#pragma once
// The plain-text alternative of an HTML e-mail: what a reader that shows only text, or a
// filter that reads only text, sees of the message.
#include <QString>

// The text of the document: one line per paragraph or line break, an empty line kept, a
// table row as one line with its cells separated by tabs, a list item after "- ". Pictures
// and markup leave nothing; lines end in "\r\n".
QString PlainTextOfHtml(const QString& html);
