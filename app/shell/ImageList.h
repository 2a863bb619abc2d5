#pragma once
// A numbered list of pictures, as windows refer to them (a button's Tag picks its
// glyph). Each entry names a command of the program's icon table, so the glyphs come
// from the same theme as every other picture.
#include <QIcon>
#include <QString>
#include <vector>

class ImageList {
public:
    ImageList(int side, std::vector<QString> commands) : side_(side), commands_(std::move(commands)) {}

    int Count() const { return int(commands_.size()); }
    int Side() const { return side_; }
    // Picture number `index`; a null icon outside the list.
    QIcon Icon(int index) const;

private:
    int side_;
    std::vector<QString> commands_;
};
