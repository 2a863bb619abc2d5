#pragma once
// Whether a server certificate names the host connected to: an IP literal against the
// subjectAltName's iPAddress entries; a name against its dNSName entries, or against
// the subject CN when there is no dNSName at all. Names compare without ASCII case; a
// pattern may have one wildcard, and only as its whole left-most label, which then
// stands for exactly one label.
class LogBase;
class TarnvikX509;

namespace TlsHostMatch {
bool dnsNameMatches(const char* pattern, const char* host);
bool certMatchesHost(TarnvikX509& cert, const char* host, LogBase& log);
// The basicConstraints extension says cA is true.
bool isCaCertificate(TarnvikX509& cert, LogBase& log);
}  // namespace TlsHostMatch
