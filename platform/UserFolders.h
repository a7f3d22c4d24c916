#pragma once
// Where the program keeps what it keeps for the user, as the system names it.
#include <filesystem>

namespace Platform {

// The folder of the update history and its support logs: $XDG_STATE_HOME/taliska-updater, else
// ~/.local/state/taliska-updater (the home folder the system knows for the user when HOME is not set); on
// Windows the user's local application data, "Taliska Updater" in it. Empty when none is known.
std::filesystem::path historyFolder();

} // namespace Platform
