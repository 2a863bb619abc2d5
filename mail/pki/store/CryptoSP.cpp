/*
 * Maps cryptographic provider names to numeric provider types, and offers provider acquisition
 * calls that log their inputs and a missing-provider error before answering null. The type lookup
 * tries whole names from a table first, then name fragments, and falls back to 1.
 * firstEncryptionAlg takes from a listing the first algorithm whose class bits are accepted and
 * wraps it in a new CryptoAlg.
 */
#include "pki/store/CryptoSP.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "pki/crypt/CryptoAlg.h"

namespace {

// ignoreCase decides whether a whole-name compare ignores ASCII case; the fragment loop lowers the
// provider name and reads only name and type.
struct NamedType {
    const char* name;
    bool ignoreCase;
    uint32_t type;
};

// Scanned in order, and the first match wins; entries marked false need the exact bytes, case
// included.
constexpr NamedType kKnownProviders[] = {
    {"Microsoft Base Cryptographic Provider v1.0", true, 1},
    {"Microsoft Enhanced Cryptographic Provider v1.0", true, 1},
    {"Microsoft RSA SChannel Cryptographic Provider", true, 12},
    {"Microsoft Strong Cryptographic Provider", true, 1},
    {"Microsoft RSA Signature Cryptographic Provider", true, 2},
    {"Microsoft Base DSS Cryptographic Provider", true, 3},
    {"Microsoft Enhanced RSA and AES Cryptographic Provider", true, 24},
    {"Microsoft DH SChannel Cryptographic Provider", true, 18},
    {"Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider", true, 13},
    {"Microsoft Base DSS and Diffie-Hellman Cryptographic Provider", true, 13},
    {"Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider", true, 75},
    {"Crypto-Pro Cryptographic Service Provider", true, 2},
    {"Crypto-Pro GOST R 34.10-94 Cryptographic Service Provider", true, 71},
    {"Gemplus GemSAFE Card CSP v1.0", false, 1},
    {"Infineon SICRYPT Base Smart Card CSP", false, 1},
    {"Schlumberger Cryptographic Service Provider", false, 1},
    {"Microsoft Enhanced RSA and AES Cryptographic Provider (Prototype)", false, 24},
    {"Microsoft Exchange Cryptographic Provider v1.0", false, 5},
};

// Matched after the known names (and after the installed providers, of which there are none).
constexpr NamedType kNameFragments[] = {{"fortezza", true, 4}, {"schannel", true, 12}, {"aes", true, 24}};

// Each byte is cast to unsigned char first, so bytes above 127 are valid input to std::tolower.
std::string lowerAscii(const char* text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void logNoProvider(const char* tag, LogBase& log) {
    log.logDataHex(tag, kProviderTypeNotDefined);
    log.logData("WindowsError", "Provider type not defined.");
}

// A null or all-whitespace text gives an empty string; otherwise leading and trailing spaces,
// tabs, CR and LF are cut.
std::string trimmed(const char* text) {
    std::string out(text ? text : "");
    const size_t first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

uint32_t CryptoSP::providerTypeFromName(const char* providerName) {
    // A null name gets the default type 1, the same answer an unknown name gets.
    if (providerName == nullptr) return 1;
    const std::string lower = lowerAscii(providerName);
    for (const NamedType& known : kKnownProviders) {
        const bool match =
            known.ignoreCase ? lower == lowerAscii(known.name) : std::strcmp(providerName, known.name) == 0;
        if (match) return known.type;
    }
    // Fragments are tested in table order on the lowered name. For example, "My SChannel Provider"
    // contains "schannel" once lowered and gets 12, and a name that holds both "schannel" and
    // "aes" also gets 12.
    for (const NamedType& fragment : kNameFragments)
        if (lower.find(fragment.name) != std::string::npos) return fragment.type;
    return 1;
}

CryptoSP* CryptoSP::acquireDefaultCSP(bool machineKeyset, bool verifyContext, LogBase& log) {
    LogContextExitor context(log, "acquireDefaultCSP");
    if (log.verboseLogging) {
        log.logData("machineKeyset", machineKeyset ? "true" : "false");
        log.logData("verifyContext", verifyContext ? "true" : "false");
    }
    // No context is acquired here: the error is logged whatever the inputs are, and null is
    // returned.
    logNoProvider("errorCode", log);
    log.logError("Failed to acquire default crypographic context");
    return nullptr;
}

CryptoSP* CryptoSP::acquireCSP(const char* providerName, const char* keyContainer, bool verifyContext,
                               bool machineKeyset, LogBase& log) {
    LogContextExitor context(log, "acquireCSP");
    const std::string provider = trimmed(providerName), container = trimmed(keyContainer);
    log.logData("providerName", provider.c_str());
    log.logData("keyContainer", container.c_str());
    log.logData("verifyContext", verifyContext ? "true" : "false");
    log.logData("machineKeyset", machineKeyset ? "true" : "false");
    // An empty trimmed provider name logs type 1 without a table lookup, the same value
    // providerTypeFromName gives for null.
    log.logDataLong("providerType", int32_t(provider.empty() ? 1 : providerTypeFromName(provider.c_str())));
    logNoProvider("WindowsErrorCode", log);
    log.logError("Failed");
    return nullptr;
}

CryptoSP* CryptoSP::acquireUserOrMachineCSP(const char* providerName, const char* keyContainer, bool verifyContext,
                                            LogBase& log) {
    // The user keyset is tried first, and the machine keyset only when the first attempt yields
    // null; both attempts are logged.
    if (CryptoSP* user = acquireCSP(providerName, keyContainer, verifyContext, false, log)) return user;
    return acquireCSP(providerName, keyContainer, verifyContext, true, log);
}

CryptoAlg* CryptoSP::firstEncryptionAlg(const std::vector<ListedAlgorithm>& listing) {
    for (const ListedAlgorithm& listed : listing) {
        // Keeps bits 13 to 15 of algId. For example, 0x6123 masks to 0x6000 and is taken, while
        // 0x2123 masks to 0x2000 and is passed over.
        const uint32_t algClass = listed.algId & 0xE000;
        if (algClass == 0x6000 || algClass == 0x4000)
            return new (std::nothrow) CryptoAlg(listed.algId, listed.keyLengthBits, listed.name.c_str());
    }
    return nullptr;
}
