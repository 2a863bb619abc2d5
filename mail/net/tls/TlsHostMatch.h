#pragma once
// Whether a server certificate names the host connected to: an IP literal against the
// subjectAltName's iPAddress entries; a name against its dNSName entries, or against
// the subject CN when there is no dNSName at all. Names compare without ASCII case; a
// pattern may have one wildcard, and only as its whole left-most label, which then
// stands for exactly one label.
#include <string>
#include <vector>

class LogBase;
class TarnvikX509;

namespace TlsHostMatch {
bool dnsNameMatches(const char* pattern, const char* host);
bool certMatchesHost(TarnvikX509& cert, const char* host, LogBase& log);
// The names the certificate is for, as certMatchesHost reads them: its dNSName and
// iPAddress entries, then its subject CN when it has no dNSName; appended to names.
void certNames(TarnvikX509& cert, std::vector<std::string>& names, LogBase& log);
// The basicConstraints extension says cA is true.
bool isCaCertificate(TarnvikX509& cert, LogBase& log);
}  // namespace TlsHostMatch
