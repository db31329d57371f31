#pragma once

#include <ctime>
#include <string>

#include "testing/ScopedEnvironment.hpp"

namespace OrvaneTesting {

// Puts the process in the time zone `zone` ("UTC", "Europe/Berlin") for the life of the object,
// and back in the old one afterwards, so that dates the product reads or writes in local time do
// not depend on the machine's zone. tzset() makes localtime_r see the change at once.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) : zone_("TZ", zone) { ::tzset(); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Members end in reverse order: the old TZ is back before tzset() reads it.
    struct TzsetAtEnd {
        ~TzsetAtEnd() { ::tzset(); }
    } tzsetAtEnd_;
    ScopedEnvironment zone_;
};

} // namespace OrvaneTesting
