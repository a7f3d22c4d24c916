#pragma once

namespace UIA {

// Brings the toolkit up after the general-purpose layer: the cursor table and the asynchronous event
// target. Any failure undoes what was done and answers false.
bool initToolkit();
// Safe after a partial init.
void shutdownToolkit();
bool toolkitInitialised();

} // namespace UIA
