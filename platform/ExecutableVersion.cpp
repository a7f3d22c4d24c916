#include "platform/ExecutableVersion.h"

namespace Platform {

// An ELF file has no version resource.
std::string executableFileVersion() {
    return {};
}

} // namespace Platform
