/*
 * Returns the ten custom field names as one list, built on the first call and shared by every
 * caller.
 */
#include "agenda/EventCustomFields.h"

const QStringList& EventCustomFields() {
    static const QStringList fields = {"MensajeTXT", "ConAdjunto", "Prioridad", "ID_CONTACTOS",
                                       "Finalizado", "Realizado",  "SyncID",    "LastModificationTime",
                                       "ICalendarUID", "SyncedModificationTime"};
    return fields;
}
