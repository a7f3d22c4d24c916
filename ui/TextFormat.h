#pragma once
// The window's sentences with %1%-style places, filled in. A translation that lost or added a place is shown
// as far as it goes rather than ending the program: boost::format would otherwise throw.
#include <boost/format.hpp>

#include <string>

template <typename... Args> std::string format(const char* pattern, const Args&... args) {
    boost::format f(pattern);
    f.exceptions(boost::io::no_error_bits);
    (f % ... % args);
    return f.str();
}
