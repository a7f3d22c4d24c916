#pragma once
// Reading a file that comes from outside (a skin) whole, safely: only a regular file is read, opened so
// that a pipe or a device cannot block the caller, and no more than the limit plus one byte is ever read,
// so that a file past the limit is refused without being taken in.
#include <cstddef>
#include <string>

namespace GP {

enum class RegularFileResult { Ok, Missing, NotRegular, TooLarge, Failed };

RegularFileResult readRegularFile(const std::string& path, size_t maxBytes, std::string& out);
// Why a read was refused, for diagnostics.
const char* describe(RegularFileResult result);

} // namespace GP
