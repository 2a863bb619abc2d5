#pragma once
// Python's html.parser reading a document, one line per item (see outline.py).
#include <QStringList>

QStringList Outline(const QString& html);
