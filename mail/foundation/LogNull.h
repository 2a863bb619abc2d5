#pragma once
// A log that discards everything, for callers that want none.
#include "foundation/LogBase.h"

class LogNull : public LogBase {};
