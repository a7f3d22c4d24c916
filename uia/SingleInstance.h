#pragma once
#include <string>
#include <vector>

namespace UIA {

// The check behind AppModule::singleInstanceCheck; args are the process's arguments, program first.
// The first call fixes the instance name; the answer is worked out once per process. One instance runs
// per user and display: a window on another display, or another login session's, is another instance.
// A second one hands each of its arguments to the running one (an existing file as an absolute path, any
// other as text), then asks it to come to the front.
bool checkSingleInstance(const std::string& instanceName, int mode, const std::vector<std::string>& args);
// After a check that found another instance: false when that one did not take what was sent in time.
bool singleInstanceAnswered();
// Ends this process's instance marker (at toolkit shutdown).
void endSingleInstance();
// The arguments of this process, program first, as the system holds them.
std::vector<std::string> processArguments();

// The display a window of this process shows on, for the user: ":0 (X11)", "wayland-0 (Wayland)", the
// name of another video driver asked for by name, or empty when the environment names no display.
std::string instanceDisplay();
// Where the marker of an instance name lives for this process's display; empty when no safe folder exists.
std::string instanceMarkerPath(const std::string& instanceName);
// The part of the marker's name that tells displays apart: the same for every way of writing one display
// (":0", ":0.0", "unix:0"), bounded in length. Empty when the environment names no display.
std::string instanceDisplayKey();

} // namespace UIA
