#pragma once
// The keys of a list box, the same in every form, grid cell and editor window. What is typed
// into a box that lists only its values (spaces and accents included, however slowly) finds
// the first listed value that begins with it, the one shown first, and chooses it; a key after
// which no listed value would begin so is refused, said beside the box, and the choice stays;
// Backspace takes the last key back. Tab and Shift+Tab move on to the next or previous field
// whether the list is open or closed, the value highlighted in an open list chosen. In a box
// whose text is typed freely, the keys typed while its list is open go into its text.
class QComboBox;
class QWidget;

void TypeToChoose(QComboBox& box);
// Whether the box's choice being announced comes from its keys: the user is still in the box
// (typing on, or moving on with Tab), not done with it as after a click in its list.
bool ChoiceTyped(const QComboBox& box);
// Every list box of the window, for windows laid out in a form file.
void TypeToChooseInEveryBox(QWidget& window);
