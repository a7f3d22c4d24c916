#pragma once
#include "gp/src/common/ResourceModule.h"

#include <string>

// The version string of the module's version resource; fallback when it has none or it is empty.
std::string readVersionString(const GP::ResourceModule& module, const std::string& fallback);
