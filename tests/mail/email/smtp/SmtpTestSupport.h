#pragma once
// What the SMTP tests share: a file's bytes, a log as text, a string list joined by
// commas, and the system certificates a session connects with.
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/ClsStringArray.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/store/SystemCerts.h"
#include "mail/TestText.h"

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline std::string joined(ClsStringArray& list) {
    std::string out;
    XString item;
    for (int32_t i = 0; i < list.get_Count(); ++i) {
        list.getStringAt(i, item);
        out += (i ? "," : "") + std::string(item.getUtf8());
    }
    return out;
}

inline SystemCerts* systemCerts() {
    static SystemCertsHolder holder;
    return holder.getSystemCerts();
}
