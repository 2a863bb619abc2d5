#include "crypto/pubkey/DsaKey.h"

// As for rsa_key: numbers a failed mp_init_multi never reached stay all-zero.
dsa_key::dsa_key() : m_ready(mp_init_multi(&g, &q, &p, &x, &y, nullptr) == MP_OKAY) {}

dsa_key::~dsa_key() { mp_clear_multi(&g, &q, &p, &x, &y, nullptr); }
