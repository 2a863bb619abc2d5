#pragma once
// Cryptographic service providers. This system has none: keys are read from files beside
// their certificates (KeyFile.h), so acquiring a provider always fails, with the error a
// machine without that provider type gives (0x80090017), and no CryptoSP is ever made.
// The provider types of known names stay, for callers that log or compare them.
#include <cstdint>
#include <string>
#include <vector>

class CryptoAlg;
class LogBase;

// One algorithm of a provider's listing, in the provider's order.
struct ListedAlgorithm {
    uint32_t algId;
    int32_t keyLengthBits;
    std::string name;
};

constexpr uint32_t kProviderTypeNotDefined = 0x80090017;

class CryptoSP {
public:
    static CryptoSP* acquireDefaultCSP(bool machineKeyset, bool verifyContext, LogBase& log);
    static CryptoSP* acquireCSP(const char* providerName, const char* keyContainer, bool verifyContext,
                                bool machineKeyset, LogBase& log);
    static CryptoSP* acquireUserOrMachineCSP(const char* providerName, const char* keyContainer, bool verifyContext,
                                             LogBase& log);
    static uint32_t providerTypeFromName(const char* providerName);

    // The first data or message cipher the provider lists, as a new CryptoAlg the caller
    // owns; null when it lists none.
    CryptoAlg* findFirstEncryptionAlg() const { return firstEncryptionAlg(m_algorithms); }
    static CryptoAlg* firstEncryptionAlg(const std::vector<ListedAlgorithm>& listing);

private:
    CryptoSP() = default;

    std::vector<ListedAlgorithm> m_algorithms;   // read when the provider is acquired
};
