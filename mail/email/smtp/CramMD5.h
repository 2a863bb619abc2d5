#pragma once
// The CRAM-MD5 login response (RFC 2195): the login name, a space and the HMAC-MD5
// of the server's challenge under the secret, in lower-case hexadecimal. The caller
// Base64-encodes the response. No state; any thread.
class DataBuffer;
class StringBuffer;

class CramMD5 {
public:
    virtual ~CramMD5() = default;

    // Appends "name digest" to out.
    void computeResponse(const StringBuffer& loginName, const StringBuffer& secret, const DataBuffer& challenge,
                         StringBuffer& out);
    // Appends the 32 hexadecimal characters of the digest to out.
    static void cramMd5Digest(const StringBuffer& secret, const DataBuffer& challenge, StringBuffer& out);
};
