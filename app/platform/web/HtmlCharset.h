#pragma once
// A document for the composer's editor declares UTF-8: unless "utf-8" already appears in it
// (exact case), every META tag becomes the UTF-8 content-type tag. A document without META
// tags is returned unchanged.
#include <QString>

QString WithUtf8Meta(const QString& html);
