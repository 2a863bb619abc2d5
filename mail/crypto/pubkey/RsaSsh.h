#pragma once
// The SSH forms of an RSA public key: the mpint encoding (RFC 4251) and the MD5
// fingerprint of the "ssh-rsa" blob as "ssh-rsa <bits> xx:xx:...".
#include <tommath.h>

#include <cstdint>

class DataBuffer;
class StringBuffer;
struct rsa_key;

bool appendUint32Be(uint32_t value, DataBuffer& out);
// Length, then the magnitude with a leading 0x00 when its top bit is set; zero is
// written as length 1 and one 0x00 (as the system's SSH peers expect).
bool appendSshMpInt(const mp_int& n, DataBuffer& out);
// Replaces text; false when memory runs out.
bool rsaSshFingerprint(const rsa_key& key, StringBuffer& text);
