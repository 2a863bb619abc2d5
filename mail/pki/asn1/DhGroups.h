#pragma once
// The two built-in Diffie-Hellman groups (generator 2), as big-endian primes: the
// 1024-bit Second Oakley Group and the 2048-bit MODP group 14. Made by
// tools/gen_dh_groups.py from their formula.
#include <cstdint>

extern const uint8_t oakleyGroup2Prime[128];
extern const uint8_t modpGroup14Prime[256];
