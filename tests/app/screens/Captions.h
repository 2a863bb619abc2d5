#pragma once
// What a window shows of its captions, as a person reads them on the X server's fonts.
// Each returns "" when nothing is wrong, else the faults found, joined by "; ".
#include <QStringList>

#include <functional>
#include <string>

class QWidget;

// Buttons, labels, group titles and column headers narrower (or lower) than their text.
std::string ClippedCaptions(QWidget& window);

// Word-wrapped labels whose text breaks inside a word (a word wider than the label) or
// puts a punctuation mark at the start of a line of its own.
std::string BadlyWrappedLabels(QWidget& window);

// Each tab of each ribbon of `window`, made current in turn: a strip that scrolls, a
// group reaching past the strip's visible part, a caption cut (as ClippedCaptions).
std::string RibbonFaults(QWidget& window);

// Two commands of one ribbon tab or toolbar, or two columns of one grid, with the same
// caption: words standing together must read differently.
std::string RepeatedCaptions(QWidget& window);

// The field captions and page captions of a Spanish `window`, each a different word: two
// that one language translates alike. `translations` gives a text's cell in each language.
std::string AlikeTranslations(QWidget& window, const std::function<QStringList(const QString&)>& translations);

