/*
 * Computes the NTLM password hash: the text's UTF-16LE bytes go into a secure scratch buffer, this
 * object's MD4 state is restarted and the 16-byte digest is appended to out.
 */
#include "crypto/hash/Md4.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"

bool Md4::digestUtf16String(XString& text, DataBuffer& out) {
    DataBuffer utf16;
    utf16.setSecure(true);   // a password, usually
    if (!text.getUtf16LeBytes(false, utf16)) return false;
    uint8_t digest[16];
    initialize();
    update(utf16.getData(), utf16.getSize());
    finalize(digest);
    return out.append(digest, sizeof digest);
}
