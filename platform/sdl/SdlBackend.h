#pragma once
#include "platform/Backend.h"

namespace Platform {

// The window system of the program: SDL2.
class SdlBackend final : public Backend {
public:
    SdlBackend();
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    int showMessageBox(const MessageBoxSpec& spec) override;
    bool openUrl(const std::string& url) override;
};

} // namespace Platform
