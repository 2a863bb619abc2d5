#pragma once
// MD4 (RFC 1320), the digest under the NTLM password hash. Same life as Md5: ready
// after construction, padded state left behind by finalize.
#include <cstdint>

#include "crypto/hash/BlockDigest.h"

class DataBuffer;
class DataSource;
class LogBase;
class ProgressMonitor;
class XString;

class Md4 : public BlockDigest<Md4, 4, false> {
public:
    Md4() { initialize(); }

    void initialize();
    // As Md5's; a null digest answers false before anything is read.
    bool digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, uint8_t digest[16],
                          DataBuffer* copy);
    // The digest of the text as UTF-16LE without a terminator (the NTLM password hash),
    // appended to out.
    bool digestUtf16String(XString& text, DataBuffer& out);

private:
    friend class BlockDigest<Md4, 4, false>;
    void compress(const uint8_t* blocks, size_t blockCount);
};
