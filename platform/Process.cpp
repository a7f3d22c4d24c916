/*
 * Gives the running process's id from getpid and its start-up arguments, read from
 * /proc/self/cmdline and split on the NUL bytes that end each argument. The id is cast to a 32-bit
 * unsigned value.
 */
#include "platform/Process.h"

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace Platform {

uint32_t processId() {
    return uint32_t(::getpid());
}

std::vector<std::string> processArguments() {
    // The file is read in binary mode because the arguments are separated by NUL bytes. A file
    // that cannot be read yields an empty string, and so no arguments.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        // Example: "prog\0-v\0" gives {"prog", "-v"}. After the last NUL, start equals the size,
        // so the loop ends without adding an empty argument.
        size_t end = all.find('\0', start);
        // A last argument that has no terminating NUL still runs to the end of the text.
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

} // namespace Platform
