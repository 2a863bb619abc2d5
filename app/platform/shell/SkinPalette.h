#pragma once
// The colours of a skin for what its style sheet does not reach: windows' plain areas,
// tab pages, check boxes' indicators and the widgets that paint themselves (the agenda's
// views, the date navigator, the grids' cells) take them from the application's palette.
// A skin names them in its comment, after "palette:" up to the comment's end
//     palette: window #2b2b2b; window-text #e6e6e6; base #1e1e1e; ...
// with the roles window, window-text, base, alternate-base, text, button, button-text,
// highlight, highlighted-text, mid and placeholder-text.
#include <QPalette>
#include <QString>

// The palette `styleSheet` names: its roles, and from them the bevels, tool tips, links
// and the greyed texts of disabled widgets. A skin that names none gets an empty
// palette (no role set), which leaves the system's colours in place.
QPalette PaletteOfSkin(const QString& styleSheet);

// `from` moved `amount` (0 to 1) of the way towards `to`.
QColor MixedColour(const QColor& from, const QColor& to, double amount);
