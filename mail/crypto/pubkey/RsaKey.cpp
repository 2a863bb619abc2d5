#include "crypto/pubkey/RsaKey.h"

// A failed mp_init_multi clears what it had set up; the numbers it never reached are
// still all-zero, which mp_clear passes over.
rsa_key::rsa_key()
    : m_ready(mp_init_multi(&e, &d, &N, &p, &q, &InverseQ, &DP, &DQ, &blind, &unblind, &blindingModulus, nullptr) ==
              MP_OKAY) {}

rsa_key::~rsa_key() {
    mp_clear_multi(&e, &d, &N, &p, &q, &InverseQ, &DP, &DQ, &blind, &unblind, &blindingModulus, nullptr);
}

int32_t rsa_key::getModulusBits() const { return modulusBits != 0 ? modulusBits : mp_count_bits(&N); }
