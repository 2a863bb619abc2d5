#pragma once
// Reading what mail_peer.py wrote about a delivered message: one "key: value" a line.
#include <string>

// The value of a key, or "<absent>".
inline std::string seen(const std::string& report, const std::string& key) {
    const std::string marker = key + ": ";
    size_t at = report.rfind(marker, 0) == 0 ? 0 : report.find("\n" + marker);
    if (at == std::string::npos) return "<absent>";
    if (at != 0) ++at;
    const size_t start = at + marker.size();
    return report.substr(start, report.find('\n', start) - start);
}
