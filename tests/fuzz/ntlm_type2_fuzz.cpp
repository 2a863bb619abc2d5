// Hostile NTLM challenges: the raw bytes as a decoded TYPE2 (through Base64) and as
// Base64 text, each turned into a TYPE3 when accepted. Nothing may read outside the
// message, and an accepted challenge always gives a TYPE3.
#include <cstdint>
#include <cstring>

#include "foundation/ContentCoding.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/proxy/ClsNtlm.h"

namespace {

void run(const char* type2Text) {
    ClsNtlm ntlm;
    XString name, secret, in, out;
    name.setFromUtf8("user");
    secret.setFromUtf8("secret");
    ntlm.put_UserName(name);
    ntlm.put_Password(secret);
    LogNull log;
    ntlm.genType1(out, log);
    in.setFromUtf8(type2Text);
    if (ntlm.genType3(in, out, log) == out.isEmpty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StringBuffer encoded;
    ContentCoding::encodeBase64NoCrLf(data, uint32_t(size), encoded);
    run(encoded.getString());
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), uint32_t(size));
    run(text.getString());
    return 0;
}
