#pragma once
// Included ahead of every test source of the Windows build: the few C library calls the tests share with
// Linux that Windows' C library names otherwise.
#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name) {
    return _putenv_s(name, "");
}
