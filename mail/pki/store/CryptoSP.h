#pragma once
// Cryptographic service providers. This system has none: keys are read from files beside
// their certificates (KeyFile.h), so acquiring a provider always fails, with the error a
// machine without that provider type gives (0x80090017), and no CryptoSP is ever made.
// The provider types of known names stay, for callers that log or compare them.
#include <cstdint>

class LogBase;

constexpr uint32_t kProviderTypeNotDefined = 0x80090017;

class CryptoSP {
public:
    static CryptoSP* acquireDefaultCSP(bool machineKeyset, bool verifyContext, LogBase& log);
    static CryptoSP* acquireCSP(const char* providerName, const char* keyContainer, bool verifyContext,
                                bool machineKeyset, LogBase& log);
    static CryptoSP* acquireUserOrMachineCSP(const char* providerName, const char* keyContainer, bool verifyContext,
                                             LogBase& log);
    static uint32_t providerTypeFromName(const char* providerName);

private:
    CryptoSP() = default;
};
