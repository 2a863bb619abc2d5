/*
 * Wraps an SSPI provider for one login. acquireCredentials obtains a credentials handle for a
 * chosen package. prepareOutboundPackage is then called once per round with the server's token,
 * producing the next client token until done is set. The object records whether it holds
 * credentials and a context, so each is released once, either in the destructor or before
 * reacquiring. That record also tells the provider whether a context step starts or continues.
 */
#include "net/proxy/MsSspi.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/proxy/SspiProvider.h"

namespace {

// Names for the statuses acquireCredentials reports. Any other status gets null and is logged as a
// number.
const char* statusName(int32_t status) {
    switch (status) {
    case SspiStatus::kUnknownCredentials: return "SEC_E_UNKNOWN_CREDENTIALS";
    case SspiStatus::kNoCredentials: return "SEC_E_NO_CREDENTIALS";
    case SspiStatus::kNotOwner: return "SEC_E_NOT_OWNER";
    case SspiStatus::kInsufficientMemory: return "SEC_E_INSUFFICIENT_MEMORY";
    case SspiStatus::kInternalError: return "SEC_E_INTERNAL_ERROR";
    case SspiStatus::kPackageNotFound: return "SEC_E_SECPKG_NOT_FOUND";
    default: return nullptr;
    }
}

// Errors of a context step that are logged as they occur.
const char* contextStepError(int32_t status) {
    switch (status) {
    case SspiStatus::kInvalidHandle: return "TarnvikSSPI.prepareOutboundPackage: SEC_E_INVALID_HANDLE";
    case SspiStatus::kTargetUnknown: return "TarnvikSSPI.prepareOutboundPackage: SEC_E_TARGET_UNKNOWN";
    case SspiStatus::kLogonDenied: return "LOGON_DENIED";
    case SspiStatus::kInternalError: return "TarnvikSSPI.prepareOutboundPackage: SEC_E_INTERNAL_ERROR";
    case SspiStatus::kNoCredentials: return "TarnvikSSPI.prepareOutboundPackage: SEC_E_NO_CREDENTIALS";
    case SspiStatus::kNoAuthenticatingAuthority:
        return "TarnvikSSPI.prepareOutboundPackage: SEC_E_NO_AUTHENTICATING_AUTHORITY";
    case SspiStatus::kCompleteNeeded: return "TarnvikSSPI.prepareOutboundPackage: SEC_I_COMPLETE_NEEDED";
    case SspiStatus::kCompleteAndContinue: return "TarnvikSSPI.prepareOutboundPackage: SEC_I_COMPLETE_AND_CONTINUE";
    default: return nullptr;
    }
}

}  // namespace

MsSspi::MsSspi(SspiProvider* provider) : m_provider(provider) {}

MsSspi::~MsSspi() {
    if (m_provider != nullptr) {
        // The context is deleted before the credentials are released, and both before the provider
        // is deleted. The exchange pointer is only cleared, never deleted.
        if (m_haveContext) m_provider->deleteContext();
        if (m_haveCredentials) m_provider->releaseCredentials();
        delete m_provider;
    }
    m_exchange = nullptr;
}

int32_t MsSspi::packageCount() const { return m_provider != nullptr ? m_provider->packageCount() : 0; }

const char* MsSspi::packageName(int32_t index) const {
    // Out-of-range indexes give the empty string. With no provider the count is 0, so every index
    // does.
    return index >= 0 && index < packageCount() ? m_provider->packageName(index) : "";
}

bool MsSspi::acquireCredentials(int32_t packageIndex, XString& domain, XString& username, XString& password,
                                LogBase& log, bool verbose) {
    if (packageIndex < 0 || packageIndex >= packageCount()) {
        log.logError("Failed to acquire alternate credentials: package index out of range");
        log.logDataLong("PackageIndex", packageIndex);
        log.logDataLong("NumPackages", packageCount());
        return false;
    }
    // Example: username "default" with password "x" is not the default case, so the name goes to
    // the provider as given.
    const bool useDefault = username.isEmpty() || (username.equalsUtf8("default") && password.equalsUtf8("default"));
    if (useDefault) log.logInfo("Using default NTLM credentials.");
    // Any earlier handle is released first, so at most one credentials handle is held.
    if (m_haveCredentials) m_provider->releaseCredentials();
    m_haveCredentials = false;
    // The password is never logged: the log may end up in a file.
    auto logIdentity = [&] {
        log.logDataX("sspi_domain", domain);
        log.logDataX("sspi_username", username);
    };
    // With verbose the identity is logged before the attempt; otherwise it is logged only after a
    // failure, so it appears at most once.
    if (verbose) logIdentity();
    // An empty domain, and the user and password in the default case, are passed as null pointers
    // instead of texts.
    const int32_t status = m_provider->acquireCredentials(
        packageIndex, useDefault, domain.isEmpty() ? nullptr : domain.getAnsi(), useDefault ? nullptr : username.getAnsi(),
        useDefault ? nullptr : password.getAnsi());
    if (status == SspiStatus::kOk) {
        m_haveCredentials = true;
        return true;
    }
    log.logError("Failed to acquire credentials handle");
    if (!verbose) logIdentity();
    if (const char* name = statusName(status)) log.logData("status_code", name);
    else log.logDataLong("status_code", status);
    return false;
}

bool MsSspi::prepareOutboundPackage(int32_t packageIndex, DataBuffer& tokenOut, const DataBuffer& serverToken,
                                    bool& done, bool& authenticated, LogBase& log) {
    LogContextExitor context(log, "prepareOutboundPackage");
    // Preset so that every early return reports a finished, unauthenticated login.
    done = true;
    authenticated = false;
    if (packageIndex < 0 || packageIndex >= packageCount()) {
        log.logError("TarnvikSSPI.prepareOutboundPackage: package index out of range");
        log.logDataLong("packageIndex", packageIndex);
        return false;
    }
    DataBuffer token;
    // m_haveContext tells the provider whether this call starts a new context or continues the one
    // from earlier rounds.
    const int32_t status = m_provider->initializeContext(m_haveContext, serverToken, token, m_contextFlags);
    if (status == SspiStatus::kInvalidToken) {
        log.logError("MS SSPI authentication failed.");
        return false;
    }
    // A token longer than the package's maximum is refused before any status is logged or the
    // token is copied out.
    if (token.getSize() > m_provider->maxTokenSize(packageIndex)) {
        log.logError("Failed to prepare outbound buffer.");
        return false;
    }
    if (const char* error = contextStepError(status)) log.logError(error);
    // For both completion statuses the token is completed before it is handed back.
    if (status == SspiStatus::kCompleteNeeded || status == SspiStatus::kCompleteAndContinue)
        m_provider->completeToken(token);
    // Ok and CompleteNeeded finish authenticated. The two continue statuses clear done for another
    // round. LogonDenied returns true with done set and authenticated false. Every other status
    // fails.
    switch (status) {
    case SspiStatus::kOk:
    case SspiStatus::kCompleteNeeded:
        log.logInfo("SSPI finished and authenticated.");
        authenticated = true;
        break;
    case SspiStatus::kContinueNeeded:
    case SspiStatus::kCompleteAndContinue:
        log.logInfo("SSPI not finished yet...");
        done = false;
        break;
    case SspiStatus::kLogonDenied:
        log.logError("SEC_E_LOGON_DENIED");
        break;
    default:
        log.logDataHex("statusCode", uint32_t(status));
        log.logError("Finished and NOT authenticated");
        return false;
    }
    // Reached for each status the switch keeps, so later calls continue this context. tokenOut is
    // replaced, not appended to.
    m_haveContext = true;
    tokenOut.clear();
    tokenOut.append(token.getData(), token.getSize());
    return true;
}
