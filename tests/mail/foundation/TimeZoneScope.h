#pragma once
// Sets TZ for the life of a test and restores the previous setting afterwards.
#include <cstdlib>
#include <string>

#include "foundation/TimeWrappers.h"

class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone) {
        const char* previous = std::getenv("TZ");
        hadPrevious_ = previous != nullptr;
        if (previous) previous_ = previous;
        setenv("TZ", zone, 1);
        refreshTimeZone();
    }
    ~TimeZoneScope() {
        if (hadPrevious_) setenv("TZ", previous_.c_str(), 1);
        else unsetenv("TZ");
        refreshTimeZone();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    bool hadPrevious_ = false;
    std::string previous_;
};
