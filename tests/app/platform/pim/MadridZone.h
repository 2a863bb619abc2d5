#pragma once
// The tests' local zone: the program shows events in it, and its clock changes fall on other
// dates than New York's.
#include <QTimeZone>

inline const QTimeZone kMadrid("Europe/Madrid");
