#pragma once
#include <cstdint>

namespace Platform {

// What the window system reports to the GUI thread. Window and input events join this as the window
// layer grows; until then the loop only hears the system's request to end the program.
struct Event {
    enum class Kind {
        QuitRequested, // SIGTERM, SIGINT or the session ending: goes through the may-quit question
    };
    Kind kind = Kind::QuitRequested;
};

} // namespace Platform
