#pragma once
// The holder of one SSPI login attempt: finds a package by name and runs the whole
// token exchange through a PackageExchange3, at most kMaxRounds rounds. Without a
// security library (Linux) findPackage answers -1 and the caller falls back to its
// own login.
#include <cstdint>

class LogBase;
class MsSspi;
class PackageExchange3;
class SocketParams;
class SspiProvider;
class XString;

class TarnvikSSPI {
public:
    static constexpr int kMaxRounds = 16;

    // provider: the packages to use (owned); null takes the system's.
    explicit TarnvikSSPI(SspiProvider* provider = nullptr) : m_provider(provider) {}
    virtual ~TarnvikSSPI();
    TarnvikSSPI(const TarnvikSSPI&) = delete;
    TarnvikSSPI& operator=(const TarnvikSSPI&) = delete;

    int32_t findPackage(const char* name);   // ASCII case ignored; -1 when absent
    void setPackageExchange(PackageExchange3* exchange);
    bool authenticate(int32_t packageIndex, XString& domain, XString& username, XString& password,
                      SocketParams& status, LogBase& log);

private:
    bool ensureMsSspi();

    SspiProvider* m_provider;
    MsSspi* m_msSspi = nullptr;
};
