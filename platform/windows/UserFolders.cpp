#include "platform/UserFolders.h"
#include "platform/windows/Win32Support.h"

namespace Platform {

// The user's own local application data (not the roaming one: a history of this machine's updates and its
// logs do not follow the user to another machine).
std::filesystem::path historyFolder() {
    const std::filesystem::path local = Windows::localAppData();
    return local.empty() ? local : local / L"Taliska Updater";
}

} // namespace Platform
