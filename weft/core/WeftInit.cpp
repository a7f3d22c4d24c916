#include "weft/core/WeftInit.h"

#include "gp/src/common/GeneralPurpose.h"
#include "weft/core/ManagerContainer.h"
#include "weft/style/Name.h"

namespace Weft {

namespace {
bool initialised = false;
// The line the double-initialisation report names.
constexpr int kDoubleInitLine = 27;
} // namespace

bool initWeft() {
    if (initialised) GP::failAssertion(__FILE__, kDoubleInitLine);
    // The names widgets read on every frame exist before the first frame.
    for (const char* name : {"Bar", "Button", "Label", "MultilineLabel", "Pane", "picture", "font",
                             "animation-index", "background-color", "foreground-color", "dye-color"})
        Name{name};
    ManagerContainer::instance();
    initialised = true;
    return true;
}

void shutdownWeft() {
    ManagerContainer::instance().releaseResources();
    initialised = false;
}

bool weftInitialised() {
    return initialised;
}

} // namespace Weft
