/*
 * Maps a picture number to its command's icon, with the number checked against the list.
 */
#include "shell/ImageList.h"

#include "platform/shell/CommandIcons.h"

QIcon ImageList::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return CommandIcon(commands_[size_t(index)]);
}
