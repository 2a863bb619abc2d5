#pragma once
// Windows whose controls are placed by position (no layout) keep the sizes they were
// drawn with, which a translated caption (or a taller font) may exceed. FitPlacedCaptions
// grows every button and label caption to its size hint, first in width, then in height,
// moves what stands to its right, then below it, along by as much, and grows the
// containers, the window included, to hold what they hold.
class QWidget;

void FitPlacedCaptions(QWidget* window);
