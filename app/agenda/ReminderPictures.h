#pragma once
// The reminder list's eleven pictures of 16 by 16: 0 an event, 1 an occurrence of a
// repeating event, then the commands' own. Each is looked up in the icon theme, and drawn,
// when first asked for: the window draws only the first two, and the others' look-ups (a
// name the theme lacks is searched for through it and the themes it inherits) held the
// window's first showing, with reminders due at the start, for tens of milliseconds.
#include <QPixmap>

#include <array>
#include <cstddef>

class QWidget;

class ReminderPictures {
public:
    static constexpr size_t kCount = 11;

    // The fallbacks are those of `owner`'s style when a picture is first asked for.
    explicit ReminderPictures(const QWidget& owner) : owner_(owner) {}

    const QPixmap& operator[](size_t index) const;

private:
    const QWidget& owner_;
    mutable std::array<QPixmap, kCount> drawn_;
    mutable std::array<bool, kCount> looked_{};
};
