#pragma once
// An application whose answer to the may-quit question the test sets, and which counts the questions.
#include "uia/Application.h"
#include "uia/Events.h"

class QuitGate : public UIA::Application {
public:
    bool onEvent(uint32_t type, void* data) override {
        if (type == UIA::kEventMayQuit) {
            ++asked;
            *static_cast<bool*>(data) = allow;
            return true;
        }
        return UIA::Application::onEvent(type, data);
    }
    bool allow = false;
    int asked = 0;
};
