#pragma once
// The provider settings that S/MIME and public-key encryption carry: the provider and
// key-container names, and further values that travel with the record unread. An empty
// provider name means the default provider; a GOST provider name sends public-key work
// through the system's crypto service instead of the library.
#include <cstdint>

#include "foundation/StringBuffer.h"

class CryptoSettings2 {
public:
    CryptoSettings2() = default;
    virtual ~CryptoSettings2() = default;
    CryptoSettings2(const CryptoSettings2&) = delete;
    CryptoSettings2& operator=(const CryptoSettings2&) = delete;

    void copyFrom(const CryptoSettings2& other);   // every member
    bool isGostProvider() const;                  // the provider name begins "Crypto-Pro GOST"

    StringBuffer providerName;        // logged as "csp_provider"
    StringBuffer keyContainerName;    // logged as "csp_keyContainer"
    bool flag = false;
    int32_t numbers[3] = {0, 0, 0};
    StringBuffer text;
    int32_t moreNumbers[2] = {0, 0};
    StringBuffer moreText;
};
