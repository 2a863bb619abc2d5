// TvCrypt2W: each call converts its texts and forwards to the crypt object.
#include "email/api/TvMail.h"
#include "email/api/WideArgs.h"
#include "pki/crypt/ClsCrypt2.h"

// Creation can fail and leave m_impl null. In that case the base gets null too, so SaveLastError
// answers false and every call here does nothing or answers false.
TvCrypt2W::TvCrypt2W() : m_impl(ClsCrypt2::createNew()) { setImplBase(m_impl); }

// Only the implementation is deleted here; the ring strings are freed by the base destructor.
TvCrypt2W::~TvCrypt2W() {
    delete m_impl;
    m_impl = nullptr;
}

void TvCrypt2W::put_CipherMode(const char16_t* mode) {
    if (m_impl) m_impl->put_CipherMode(WideArg(mode));
}

void TvCrypt2W::put_CryptAlgorithm(const char16_t* algorithm) {
    if (m_impl) m_impl->put_CryptAlgorithm(WideArg(algorithm));
}

void TvCrypt2W::put_EncodingMode(const char16_t* encoding) {
    if (m_impl) m_impl->put_EncodingMode(WideArg(encoding));
}

void TvCrypt2W::put_KeyLength(int bits) {
    if (m_impl) m_impl->put_KeyLength(bits);
}

void TvCrypt2W::put_PaddingScheme(int scheme) {
    if (m_impl) m_impl->put_PaddingScheme(scheme);
}

void TvCrypt2W::SetEncodedKey(const char16_t* key, const char16_t* encoding) {
    if (m_impl) m_impl->SetEncodedKey(WideArg(key), WideArg(encoding));
}

void TvCrypt2W::SetEncodedIV(const char16_t* iv, const char16_t* encoding) {
    if (m_impl) m_impl->SetEncodedIV(WideArg(iv), WideArg(encoding));
}

// Answers false without an implementation, without touching plain.
bool TvCrypt2W::DecryptStringENC(const char16_t* encoded, TvString& plain) {
    return m_impl && m_impl->DecryptStringENC(WideArg(encoded), WideOut(plain));
}

// The text lives in a ring slot and stays valid through the next nine text results of this object.
// Null also comes back when the slot cannot be made.
const char16_t* TvCrypt2W::decryptStringENC(const char16_t* encoded) {
    if (!m_impl) return nullptr;
    TvString* slot = nextResult();
    if (!slot) return nullptr;
    return DecryptStringENC(encoded, *slot) ? slot->getString() : nullptr;
}

// The key is written to key in the encoding mode; the answer is false when there is no
// implementation.
bool TvCrypt2W::Pbkdf2(const char16_t* password, const char16_t* hashName, const char16_t* salt, int iterations,
                       int keyBytes, TvString& key) {
    return m_impl && m_impl->Pbkdf2(WideArg(password), WideArg(hashName), WideArg(salt), iterations, keyBytes,
                                    WideOut(key));
}

bool TvCrypt2W::GenRandomBytesENC(int count, TvString& bytes) {
    return m_impl && m_impl->GenRandomBytesENC(count, WideOut(bytes));
}
