#pragma once
// Compares a rendered picture with a golden PNG under tests/ui/golden. With TALISKA_UPDATE_GOLDEN=1 in the
// environment (tools/update-golden.sh) the golden file is written instead; it is never replaced otherwise.
#include "uia/Picture.h"

#include <string>

// Empty when the picture matches (each channel within the tolerance); otherwise why not. A mismatch also
// writes the rendered picture beside the test binary as NAME.actual.png for a look.
std::string compareWithGolden(const UIA::Picture& picture, const std::string& name, int tolerance = 6);
