// Hostile text through the DN parser, to DER, back through the DER reader to text.
#include <cstdint>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/XString.h"
#include "pki/x509/DistinguishedName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    LogNull log;
    DataBuffer der;
    if (!DistinguishedName_StringToDER(text.c_str(), der, log)) return 0;
    DistinguishedName dn;
    XString back;
    if (dn.loadDer(der, log)) dn.dn_toString(back, log);
    return 0;
}
