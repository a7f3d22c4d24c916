#pragma once
// The window's sentences with %1%-style places, filled in. A translation that lost or added a place is shown
// as far as it goes rather than ending the program: boost::format would otherwise throw.
#include <boost/format.hpp>

#include <cstdlib>
#include <string>

template <typename... Args> std::string format(const char* pattern, const Args&... args) {
    boost::format f(pattern);
    f.exceptions(boost::io::no_error_bits);
    (f % ... % args);
    return f.str();
}

// A path under the user's home folder as people write it: "~/.local/state/...". Others as they are.
inline std::string homeShortened(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return path;
    std::string h = home;
    while (h.size() > 1 && h.back() == '/')
        h.pop_back();
    if (h == "/" || path.compare(0, h.size(), h) != 0 || (path.size() > h.size() && path[h.size()] != '/'))
        return path;
    return "~" + path.substr(h.size());
}
