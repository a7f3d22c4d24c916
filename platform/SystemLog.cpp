/*
 * Sends one line to syslog under the user facility, at debug or notice priority.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

namespace Platform {

void writeSystemLog(std::string_view line) {
    // "%.*s" prints exactly size() bytes. The view therefore needs no terminating NUL, and a '%'
    // in the line is printed, not read as a format.
    syslog(LOG_USER | LOG_DEBUG, "%.*s", int(line.size()), line.data());
}

void writeSystemNotice(std::string_view line) {
    syslog(LOG_USER | LOG_NOTICE, "%.*s", int(line.size()), line.data());
}

} // namespace Platform
