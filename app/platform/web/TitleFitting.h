#pragma once
// The text a browser page's title becomes in the window caption and on its tab. Tabs get
// roughly equal widths: short titles are padded with blanks to kTabTitleWidth pixels, long
// ones cut below it, at a character boundary, and end in "...".
#include <QString>

class QFontMetrics;

enum class TitleMode { Window, Tab };

inline constexpr int kTabTitleWidth = 150;

// `blankTitle` (the translated "Página en blanco") stands in for an empty title; `metrics`
// are those of the font the tabs are drawn in.
QString FitTitle(const QString& title, TitleMode mode, const QFontMetrics& metrics,
                 const QString& blankTitle);
