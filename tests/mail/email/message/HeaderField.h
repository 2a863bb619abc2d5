#pragma once
// A header field of a message as the tests compare it: "<none>" when the message has none.
#include <string>

#include "email/message/Email2.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"

inline std::string field(const Email2& e, const char* name) {
    StringBuffer sb;
    LogNull log;
    return e.getHeaderField(name, sb, log) ? sb.getString() : "<none>";
}
