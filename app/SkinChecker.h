#pragma once
// Checks a skin folder the way the program would use it: its stylesheet, every picture the rules name (at
// factors 1 and 2) and every font. Problems come as "FILE:LINE: message".
#include <string>
#include <vector>

std::vector<std::string> checkSkin(const std::string& folder);
