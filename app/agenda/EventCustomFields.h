#pragma once
// The custom fields every event store has, in this order, from field 23 on. The agenda's
// windows and the contact form's event grids read the same columns of EVENTOS, so the
// list stands apart from both windows.
#include <QStringList>

const QStringList& EventCustomFields();
