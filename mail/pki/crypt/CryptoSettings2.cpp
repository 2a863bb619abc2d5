/*
 * Holds provider settings; copyFrom copies every field, and isGostProvider tests the provider-name
 * prefix.
 */
#include "pki/crypt/CryptoSettings2.h"

void CryptoSettings2::copyFrom(const CryptoSettings2& other) {
    // A self-copy returns before any setSb could read from its own target.
    if (&other == this) return;
    providerName.setSb(other.providerName);
    keyContainerName.setSb(other.keyContainerName);
    flag = other.flag;
    for (int i = 0; i < 3; ++i) numbers[i] = other.numbers[i];
    text.setSb(other.text);
    for (int i = 0; i < 2; ++i) moreNumbers[i] = other.moreNumbers[i];
    moreText.setSb(other.moreText);
}

bool CryptoSettings2::isGostProvider() const { return providerName.beginsWith("Crypto-Pro GOST"); }
