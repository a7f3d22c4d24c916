#include "platform/UserLanguage.h"

namespace Platform {

void adoptUserLanguage() {}

} // namespace Platform
