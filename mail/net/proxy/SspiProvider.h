#pragma once
// The security packages an SSPI login runs on: their list, the credentials for one
// package, one step of the security context and its completion. Status codes are
// those of the Windows security interface (SspiStatus). The system's provider on
// Linux has no packages, so every SSPI login falls back to the library's own code;
// tests put a scripted provider in its place.
#include <cstdint>

class DataBuffer;

namespace SspiStatus {
constexpr int32_t kOk = 0;
constexpr int32_t kContinueNeeded = 0x00090312;
constexpr int32_t kCompleteNeeded = 0x00090313;
constexpr int32_t kCompleteAndContinue = 0x00090314;
constexpr int32_t kInsufficientMemory = int32_t(0x80090300);
constexpr int32_t kInvalidHandle = int32_t(0x80090301);
constexpr int32_t kTargetUnknown = int32_t(0x80090303);
constexpr int32_t kInternalError = int32_t(0x80090304);
constexpr int32_t kPackageNotFound = int32_t(0x80090305);
constexpr int32_t kNotOwner = int32_t(0x80090306);
constexpr int32_t kInvalidToken = int32_t(0x80090308);
constexpr int32_t kLogonDenied = int32_t(0x8009030C);
constexpr int32_t kUnknownCredentials = int32_t(0x8009030D);
constexpr int32_t kNoCredentials = int32_t(0x8009030E);
constexpr int32_t kNoAuthenticatingAuthority = int32_t(0x80090311);
}  // namespace SspiStatus

class SspiProvider {
public:
    virtual ~SspiProvider() = default;

    virtual int32_t packageCount() const = 0;
    virtual const char* packageName(int32_t index) const = 0;
    virtual uint32_t maxTokenSize(int32_t index) const = 0;

    // Outbound credentials for the package: the logged-on user's when useDefault,
    // else the names given (ANSI; domain may be null). Earlier ones are released.
    virtual int32_t acquireCredentials(int32_t index, bool useDefault, const char* domain, const char* username,
                                       const char* password) = 0;
    virtual void releaseCredentials() = 0;
    // One context step: the server's token (empty for the first step) in, the next
    // token out; contextFlags holds the requested attributes and receives the granted ones.
    virtual int32_t initializeContext(bool haveContext, const DataBuffer& serverToken, DataBuffer& tokenOut,
                                      uint32_t& contextFlags) = 0;
    virtual int32_t completeToken(DataBuffer& token) = 0;
    virtual void deleteContext() = 0;
};

// The provider of this system: no security library, no packages.
SspiProvider* createSystemSspiProvider();   // null when memory runs out
