/*
 * Runs one SSPI login for a caller over an MsSspi wrapper, which is made on first use over the
 * given provider, or over the system's provider when none was given. Every public method goes
 * through ensureMsSspi first. The caller looks up a package index with findPackage and installs
 * the transport with setPackageExchange. It then calls authenticate, which fails at once when no
 * exchange was installed.
 */
#include "net/proxy/TarnvikSSPI.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/proxy/MsSspi.h"
#include "net/proxy/PackageExchange3.h"
#include "net/proxy/SspiProvider.h"

// When the wrapper was made, only it is deleted here; the provider is deleted directly only when
// no wrapper ever existed.
TarnvikSSPI::~TarnvikSSPI() {
    if (m_msSspi != nullptr) delete m_msSspi;
    else delete m_provider;
}

bool TarnvikSSPI::ensureMsSspi() {
    if (m_msSspi != nullptr) return true;
    // The provider is created at most once; if the wrapper's allocation below fails, the next call
    // reuses it and tries again.
    if (m_provider == nullptr) m_provider = createSystemSspiProvider();
    m_msSspi = new (std::nothrow) MsSspi(m_provider);
    return m_msSspi != nullptr;
}

int32_t TarnvikSSPI::findPackage(const char* name) {
    if (!ensureMsSspi() || name == nullptr) return -1;
    for (int32_t i = 0; i < m_msSspi->packageCount(); ++i) {
        // The scan is linear and the first name that matches wins; with a provider that lists no
        // packages the loop never runs and the answer is -1.
        if (StringBuffer(m_msSspi->packageName(i)).equalsIgnoreCase(name)) return i;
    }
    return -1;
}

void TarnvikSSPI::setPackageExchange(PackageExchange3* exchange) {
    if (ensureMsSspi()) m_msSspi->setExchange(exchange);
}

bool TarnvikSSPI::authenticate(int32_t packageIndex, XString& domain, XString& username, XString& password,
                               SocketParams& status, LogBase& log) {
    if (!ensureMsSspi()) {
        log.logError("No MsSspi object.");
        return false;
    }
    PackageExchange3* exchange = m_msSspi->exchange();
    if (exchange == nullptr) {
        log.logError("TarnvikSSPI.authenticate: no package exchange object");
        return false;
    }
    if (!m_msSspi->acquireCredentials(packageIndex, domain, username, password, log, log.verboseLogging)) {
        log.logError("TarnvikSSPI.authenticate: cannot acquire alternate credentials");
        return false;
    }
    DataBuffer token, reply;
    bool done = false, authenticated = false;
    if (!m_msSspi->prepareOutboundPackage(packageIndex, token, reply, done, authenticated, log)) {
        log.logError("TarnvikSSPI.authenticate: failed to prepare 1st outbound package");
        return false;
    }
    // The first token always travels, even when the first step already finished.
    for (int round = 0; round < kMaxRounds; ++round) {
        reply.clear();
        if (!exchange->exchangePackage(reply, token, status, log)) {
            log.logError("TarnvikSSPI.authenticate: exchange failed");
            // An exchange failure after a step has already reported success still answers true.
            return authenticated;
        }
        if (!m_msSspi->prepareOutboundPackage(packageIndex, token, reply, done, authenticated, log)) {
            log.logError("TarnvikSSPI.authenticate: failed to prepare next package");
            return authenticated;
        }
        // Once the package reports done, the last token goes out through sendFinal and its result
        // becomes the answer.
        if (done) return exchange->sendFinal(token, status, log);
    }
    log.logError("TarnvikSSPI.authenticate: too many rounds");
    log.logDataLong("maxRounds", kMaxRounds);
    return false;
}
