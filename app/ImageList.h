#pragma once
// A numbered list of pictures, as windows refer to them (a button's Tag picks its
// glyph). The pictures are the application style's standard icons, so they need no
// files and follow the skin; they are drawn when asked for, once a widget
// application exists.
#include <QIcon>
#include <QStyle>
#include <vector>

class ImageList {
public:
    ImageList(int side, std::vector<QStyle::StandardPixmap> pictures)
        : side_(side), pictures_(std::move(pictures)) {}

    int Count() const { return int(pictures_.size()); }
    int Side() const { return side_; }
    // Picture number `index`; a null icon outside the list or without a widget application.
    QIcon Icon(int index) const;

private:
    int side_;
    std::vector<QStyle::StandardPixmap> pictures_;
};
