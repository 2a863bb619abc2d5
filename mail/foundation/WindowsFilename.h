#pragma once
// Repairs a path into one Windows accepts, in place: stray colons and the characters
// | ? * < > " become '_', CR and LF are removed, and with device checking a file part
// that Windows would take for a device (con.txt, lpt1.log, ...) gets a leading '_'.
// Pure text work; on Linux only the CR/LF removal is applied to paths that are opened.
class StringBuffer;

bool sanitizeWindowsFilename(StringBuffer& path, bool checkDeviceNames);
void removeLineBreaks(StringBuffer& path);
