#pragma once
// Runs a peer program to its end and hands back what it printed.
#include <QString>
#include <QStringList>

struct ProgramResult {
    int exitCode = -1;        // -1: it did not start or did not end in time
    QString out;              // standard output, UTF-8
    QString err;
};

// environment: "NAME=value" entries added to the test's own environment.
ProgramResult runProgram(const QString& program, const QStringList& arguments,
                         const QByteArray& input = {}, int timeoutMs = 60000,
                         const QStringList& environment = {});
