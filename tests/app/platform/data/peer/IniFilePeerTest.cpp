// Python's cp1252 codec is the reference for settings files written on Windows without
// a byte-order mark. The five bytes the code page leaves unassigned
// keep their C1 code points, as Windows itself decodes them.
#include "peers/RunProgram.h"
#include "platform/data/IniFile.h"

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

TEST(IniFilePeer, Cp1252DecodesAsPythonDoes) {
    const ProgramResult python = runProgram(
        "/usr/bin/python3",
        {"-c", "import sys\n"
               "out = []\n"
               "for b in range(0x80, 0x100):\n"
               "    try: out.append(bytes([b]).decode('cp1252'))\n"
               "    except UnicodeDecodeError: out.append(chr(b))\n"
               "sys.stdout.buffer.write(''.join(out).encode('utf-8'))\n"});
    ASSERT_EQ(python.exitCode, 0) << python.err.toStdString();
    QByteArray high;
    for (int b = 0x80; b < 0x100; ++b)
        high.append(char(b));
    EXPECT_EQ(IniFile::decode(high), python.out);    // 0x80-0xFF is never valid UTF-8
}
