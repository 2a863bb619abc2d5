// Any bytes as a settings file: decoding, reading and writing back never go astray.
#include "platform/data/IniFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniFile ini;
    ini.loadFromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const QString& section : ini.sections())
        for (const QString& key : ini.keys(section))
            ini.readString(section, key);
    ini.writeString("Directory", "Path", "/x");
    IniFile again;
    again.loadFromBytes(ini.toBytes());
    if (again.readString("directory", "path") != "/x")
        __builtin_trap();
    return 0;
}
