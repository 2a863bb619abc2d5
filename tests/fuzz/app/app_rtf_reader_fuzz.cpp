// The RTF reader on arbitrary bytes, read as a file and as a text column.
// Besides not crashing, hanging or leaking: what the writer makes of a read
// document must read back to the same plain text.
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace rtf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Document fromFile = RtfReader::read(bytes);
    const Document fromColumn = RtfReader::read(QString::fromUtf8(bytes));

    const QString plain = fromFile.plainText();
    if (RtfReader::read(RtfWriter::write(fromFile)).plainText() != plain) std::abort();
    (void)fromColumn.plainText();
    return 0;
}
