// Hostile header text through the header parser, then every field written back for a
// few charsets of different kinds (UTF-8 B words, Latin Q words, ISO-2022-JP, us-ascii
// folding) and the written text parsed again.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "email/mime/MimeHeader.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "text/Charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogNull log;
    const char* text = reinterpret_cast<const char*>(data);
    StringBuffer clue(size > 0 && data[0] < 0x20 ? "koi8-r" : "");
    MimeHeader header;
    header.loadMimeHeaderText(text, static_cast<uint32_t>(size), nullptr, 0, clue, log);
    for (const char* name : {"utf-8", "iso-8859-1", "iso-2022-jp", "us-ascii", "shift_jis"}) {
        _tvCharset charset;
        charset.setByName(name);
        StringBuffer out;
        header.getMimeHeader(out, nullptr, charset, false, log);
        MimeHeader again;
        again.loadMimeHeaderText(out.getString(), out.getSize(), nullptr, 0, clue, log);
    }
    return 0;
}
