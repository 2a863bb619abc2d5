#pragma once
// One SSPI login over a provider's packages: the credentials, the security context
// driven token by token, and the exchange through which the tokens travel. Owns the
// provider; releases context and credentials when it goes.
#include <cstdint>

class DataBuffer;
class LogBase;
class PackageExchange3;
class SspiProvider;
class XString;

class MsSspi {
public:
    explicit MsSspi(SspiProvider* provider);   // takes ownership; null means no packages
    virtual ~MsSspi();
    MsSspi(const MsSspi&) = delete;
    MsSspi& operator=(const MsSspi&) = delete;

    int32_t packageCount() const;
    const char* packageName(int32_t index) const;
    void setExchange(PackageExchange3* exchange) { m_exchange = exchange; }
    PackageExchange3* exchange() const { return m_exchange; }

    // Username empty, or username and password both exactly "default": the logged-on
    // user's credentials.
    bool acquireCredentials(int32_t packageIndex, XString& domain, XString& username, XString& password, LogBase& log,
                            bool verbose);
    // One context step; done and authenticated say where the login stands.
    bool prepareOutboundPackage(int32_t packageIndex, DataBuffer& tokenOut, const DataBuffer& serverToken, bool& done,
                                bool& authenticated, LogBase& log);

private:
    SspiProvider* m_provider;
    bool m_haveCredentials = false;
    bool m_haveContext = false;
    PackageExchange3* m_exchange = nullptr;
    uint32_t m_contextFlags = 4;   // replay detection
};
