/*
 * Maps the platform's plain-file read onto this layer's result codes, and names each result for
 * diagnostics.
 */
#include "gp/src/common/RegularFile.h"

#include "platform/OwnFile.h"

namespace GP {

RegularFileResult readRegularFile(const std::string& path, size_t maxBytes, std::string& out) {
    // The path goes from UTF-8 to the platform's path form; maxBytes and out are passed on
    // unchanged.
    switch (Platform::readPlainFile(Platform::pathFromUtf8(path), maxBytes, out)) {
    case Platform::PlainRead::Ok:
        return RegularFileResult::Ok;
    case Platform::PlainRead::Missing:
        return RegularFileResult::Missing;
    case Platform::PlainRead::NotPlain:
        return RegularFileResult::NotRegular;
    case Platform::PlainRead::TooLarge:
        return RegularFileResult::TooLarge;
    // Failed, like any value outside the listed ones, ends as Failed below.
    case Platform::PlainRead::Failed:
        break;
    }
    return RegularFileResult::Failed;
}

const char* describe(RegularFileResult result) {
    switch (result) {
    case RegularFileResult::Ok:
        return "read";
    case RegularFileResult::Missing:
        return "not found";
    case RegularFileResult::NotRegular:
        return "not a regular file";
    case RegularFileResult::TooLarge:
        return "larger than its limit";
    case RegularFileResult::Failed:
        return "cannot be read";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "cannot be read";
}

} // namespace GP
