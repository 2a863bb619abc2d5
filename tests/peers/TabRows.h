#pragma once
// Peers that print their findings one per line, fields split by TABs (the Python
// judges of the mail tests): runs the command and reads those rows.
#include <cstdio>
#include <string>
#include <vector>

using TabRow = std::vector<std::string>;

// The rows `command` prints; `exitStatus` gets pclose's status (-1 when it did not start).
inline std::vector<TabRow> readTabRows(const std::string& command, int& exitStatus) {
    std::vector<TabRow> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        exitStatus = -1;
        return rows;
    }
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        TabRow row;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            row.push_back(line.substr(start, tab - start));
        row.push_back(line.substr(start));
        rows.push_back(row);
        line.clear();
    }
    exitStatus = pclose(pipe);
    return rows;
}
