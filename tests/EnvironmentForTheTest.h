#pragma once
// An environment variable set (or unset) for as long as the object lives, and the process's own value again
// afterwards, however the test ends (an assertion's early return too).
#include <cstdlib>
#include <optional>
#include <string>

class EnvironmentForTheTest {
public:
    // A null value unsets the variable.
    EnvironmentForTheTest(const char* name, const char* value) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentForTheTest() {
        if (saved_)
            setenv(name_.c_str(), saved_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    EnvironmentForTheTest(const EnvironmentForTheTest&) = delete;
    EnvironmentForTheTest& operator=(const EnvironmentForTheTest&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};
