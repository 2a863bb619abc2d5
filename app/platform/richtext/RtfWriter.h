#pragma once
// Writes paragraphs and runs as RTF the way RichEdit does, so WordPad, Word,
// LibreOffice and pandoc read it: \ansicpg1252, \'hh for characters of code
// page 1252, \uN? for the rest, bullets in RichEdit's \pn form. Runs with no
// font family use the first family of the document (Arial when none has one).
#include "platform/richtext/RichText.h"

#include <QByteArray>

namespace rtf {

class RtfWriter {
public:
    static QByteArray write(const Document& document);
};

}  // namespace rtf
