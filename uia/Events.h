#pragma once
#include <cstdint>

namespace UIA {

// Event type numbers of the toolkit.
enum EventType : uint32_t {
    kEventTimerTick = 2,       // TimerTick*
    kEventCommand = 1200,      // int32_t* command id
    kEventActivated = 10000,   // bool*
    kEventDeactivated = 10001, // bool*
    kEventMayQuit = 10002,     // bool*, in/out, true on entry: set false to refuse
    kEventOpenPath = 10003,    // const std::string* (UTF-8 path)
    kEventDisplayChanged = 10005,
    kEventOpenText = 10006, // const std::string* (UTF-8 text)
};

enum CommandId : int32_t {
    kCommandQuit = 30002,
};

// Window-system message numbers the loop knows by their historical values.
enum MessageNumber : uint32_t {
    kMessageCommand = 0x0111,
    kMessageTimer = 0x0113,
    kMessagePosted = 0x0400, // the first application-defined message
    kMessageLastApplication = 0x7FFF,
};

} // namespace UIA
