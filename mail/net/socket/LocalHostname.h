#pragma once
// The name of this machine: its host name, then that name's canonical form from the
// resolver, else the computer name of Psdk. The cached form asks once per process
// (while the answer is shorter than 200 bytes) and is safe from several threads.
class LogBase;
class StringBuffer;

// The canonical name of host (AI_CANONNAME), tried again with a cleaned copy when
// that is shorter; false when neither answers.
bool tv_gethostbyname(const char* host, StringBuffer& canonicalName, LogBase& log);

bool getLocalHostname(StringBuffer& out, LogBase& log);
bool getLocalHostnameCached(StringBuffer& out, LogBase& log);
