#include "platform/shell/ProgramHeap.h"

#include <malloc.h>

void UseProgramHeap() { mallopt(M_MXFAST, 0); }
