#pragma once
// The pictures of the program's commands. One table maps a command's name (an action's
// object name, or the name of a button glyph) to a freedesktop icon name and a fallback
// name, looked up in the icon theme the program chooses itself, so the pictures look the
// same whatever desktop it runs on. A new window adds rows to the table, not code.
#include <QIcon>
#include <QString>
#include <QStringList>

// One size per role, in device-independent pixels; SVG pictures are drawn at the
// screen's resolution, so they stay sharp at any scale.
namespace IconSize {
constexpr int Large = 32;     // large ribbon buttons
constexpr int Toolbar = 22;   // the list windows' toolbars
constexpr int Small = 16;     // small ribbon buttons, quick access, menus, button glyphs
}  // namespace IconSize

// The light and the dark variant of the program's theme.
extern const QString kIconTheme;       // "breeze"
extern const QString kDarkIconTheme;   // "breeze-dark"

// Makes `themeName` the program's icon theme, searched in `dataFolder` (when given)
// before the system's icon folders. Pictures already handed out follow the change.
void SetIconTheme(const QString& themeName, const QString& dataFolder = QString());

// The icon theme a skin (its style sheet text) asks for in a comment line
// "icon theme: <name>"; kIconTheme when it names none.
QString IconThemeOfSkin(const QString& styleSheet);

// The theme's name of `command`'s picture: the table's name, or its fallback when the
// theme lacks it; empty when the table has no row for the command or the theme neither.
QString CommandIconName(const QString& command);
// `command`'s picture from the theme, faded when the command is disabled; a null icon
// when CommandIconName is empty.
QIcon CommandIcon(const QString& command);

// The commands the table knows, in its order (for the tests that walk it).
QStringList CommandsWithIcons();
