#pragma once
// Windows whose controls are placed by position (no layout) keep the widths they were
// drawn with, which a translated caption may exceed. FitPlacedCaptions widens every
// button and label caption to its size hint, moves what stands to its right along by
// as much, and grows the containers, the window included, to hold what they hold.
class QWidget;

void FitPlacedCaptions(QWidget* window);
