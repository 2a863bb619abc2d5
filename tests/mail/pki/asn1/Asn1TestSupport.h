#pragma once
// What the ASN.1 tests share: the recording log, and compact
// pictures of both trees ("16{2:05,c0{}}": class prefix a/c/p, tag number, then the
// content in hex or the children in braces).
#include <string>

#include "foundation/DataBuffer.h"
#include "mail/RecordingLog.h"
#include "mail/TestHex.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/AsnItem.h"

inline std::string classPrefix(int cls) { return cls == 1 ? "a" : cls == 2 ? "c" : cls == 3 ? "p" : ""; }

inline std::string picture(const Asn1* item) {
    if (!item) return "null";
    std::string text = classPrefix(item->getClass()) + std::to_string(item->getTag());
    if (item->isPrimitive()) {
        DataBuffer content;
        item->getContentBytes(content);
        return text + ":" + toHex(content.getData(), content.getSize());
    }
    text += "{";
    for (int32_t i = 0; i < item->numChildren(); ++i) text += (i ? "," : "") + picture(item->getChild(i));
    return text + "}";
}

inline std::string hexOf(const DataBuffer& db) { return toHex(db.getData(), db.getSize()); }

inline std::string encoded(const Asn1* item) {
    DataBuffer out;
    LogBase log;
    if (!item || !item->encodeBer(out, log)) return "fails";
    return hexOf(out);
}
