/*
 * The toolkit's state lives in file-scope variables: initToolkit sets them in order, and
 * shutdownToolkit undoes them in reverse.
 */
#include "uia/Toolkit.h"

#include "platform/Backend.h"
#include "uia/AsyncEventTarget.h"
#include "uia/SingleInstance.h"

#include <memory>

namespace UIA {

namespace {
bool initialised = false;
bool cursorsLoaded = false;
std::unique_ptr<AsyncEventTarget> asyncTarget;
} // namespace

AsyncEventTarget* AsyncEventTarget::instance() {
    return asyncTarget.get();
}

bool initToolkit() {
    Platform::Backend* backend = Platform::backend();
    if (!backend) return false;
    // This is set before the cursors load so that a failed load can run the normal shutdown path,
    // which clears it again.
    initialised = true;
    cursorsLoaded = backend->loadCursors();
    if (!cursorsLoaded) {
        shutdownToolkit();
        return false;
    }
    asyncTarget = std::make_unique<AsyncEventTarget>();
    return true;
}

void shutdownToolkit() {
    asyncTarget.reset();
    endSingleInstance();
    // Cursors are released only if they were loaded, so a shutdown after a failed init releases
    // nothing.
    if (cursorsLoaded) {
        if (Platform::Backend* backend = Platform::backend()) backend->releaseCursors();
        cursorsLoaded = false;
    }
    initialised = false;
}

bool toolkitInitialised() {
    return initialised;
}

} // namespace UIA
