#pragma once
// One of two programs inserting into the same server at the same time: `count` activities
// named "<name>-NNN" through the activities list and its record form, pressing OK again
// while a save is refused. Prints "saved <record>" for each record the list shows as saved.
#include <QString>

int TwoUsersClient(const QString& connectionString, const QString& name, int count);
