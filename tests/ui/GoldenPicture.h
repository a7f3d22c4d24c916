#pragma once
// Compares a rendered picture with a golden PNG under tests/ui/golden. With TALISKA_UPDATE_GOLDEN=1 in the
// environment (tools/update-golden.sh) the golden file is written instead; it is never replaced otherwise.
#include "uia/Geometry.h"
#include "uia/Picture.h"

#include <optional>
#include <string>
#include <vector>

struct GoldenOptions {
    int tolerance = 6;           // per channel
    std::vector<UIA::Rect> skip; // areas that may differ (something that moves or counts)
    bool saveActual = true;      // a mismatch writes the picture as NAME.actual.png in the working folder
    bool mayUpdate = true;       // TALISKA_UPDATE_GOLDEN=1 replaces the golden picture
};

// Empty when the picture matches the golden one; otherwise why not.
std::string compareWithGolden(const UIA::Picture& picture, const std::string& name,
                              const GoldenOptions& options = {});
// Writes the picture as a PNG file; false when it cannot.
bool savePicture(const UIA::Picture& picture, const std::string& path);
