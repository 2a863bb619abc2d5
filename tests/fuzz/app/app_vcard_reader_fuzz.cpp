// The vCard reader on arbitrary bytes: it must not crash, hang or leak, and a card it
// reads must read back the same after the writer wrote it (when no second property of a
// kind waits among the kept lines to take an emptied column's place).
#include "platform/pim/VCard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ContactCard card;
    QString error;
    if (!ReadVCard(bytes, card, error)) {
        if (error.isEmpty()) std::abort();
        return 0;
    }
    if (!card.otherLines.isEmpty()) return 0;
    ContactCard again;
    if (!ReadVCard(WriteVCard(card, QStringLiteral("x")), again, error)) std::abort();
    for (const QString& column : ContactCardColumns()) {
        const QString value = card.values.value(column);
        // A lone CR is written as a line end and reads back as CR LF; everything else is kept.
        if (QString(value).remove(QStringLiteral("\r\n")).contains(u'\r')) continue;
        if (again.values.value(column) != value) std::abort();
    }
    if (again.birthday != card.birthday) std::abort();
    return 0;
}
