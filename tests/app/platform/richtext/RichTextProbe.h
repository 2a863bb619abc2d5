#pragma once
// Checks attributes of a read document by the text they carry, in a short
// notation: "b i u p" (bold, italic, underline, protected; unlisted ones must
// be off), "f=Courier_New", "s=21" (half-points), "c=#ff0000" or "c=auto";
// for the paragraph: "left centre right justified", "bullet", "fi=N", "li=N".
#include "platform/richtext/RichText.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <string>
#include "app/QtPrinters.h"

struct Probe {
    const char* text;           // a piece of text inside one run
    const char* run = "";       // character attributes of that run
    const char* paragraph = ""; // attributes of its paragraph
};

testing::AssertionResult probeHolds(const rtf::Document& document, const Probe& probe);

// gtest prints QString and QStringList as text.
void PrintTo(const QStringList& texts, std::ostream* out);

// Every paragraph and run with its attributes, for messages and comparisons.
std::string describe(const rtf::Document& document);
