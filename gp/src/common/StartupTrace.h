#pragma once
// Where the program's start-up time goes: each step says, under the debug channel "startup", how many
// milliseconds have passed since the first step (main) and since the step before. Cheap when the channel is
// not shown; the first painted frame is the last step.
namespace GP {

void startupStep(const char* step);
// Once: the first frame a window painted (every later call does nothing).
void startupFirstFrame();

} // namespace GP
