#pragma once
#include <cstdint>
#include <string>

namespace GP {

// Four characters packed into 32 bits, the first in the most significant byte: makeCode("KWTX").
constexpr uint32_t makeCode(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// Brings the layer up once per process: application identity, system facts, the device-notification
// window and its first listener. A second call is a fatal assertion. False when the notification window
// cannot be had (the layer is then down again).
bool initGeneralPurpose(uint32_t applicationCode, const char* applicationName);
void shutdownGeneralPurpose();
bool isGeneralPurposeInitialised();

uint32_t applicationCode();
// The default caption of message boxes; at most 255 bytes.
const char* applicationName();

struct SystemInfo {
    std::string osVersion;
    unsigned processorCount = 0;
    std::string computerName;
    std::string uiLanguage; // "en", "de", ... ("en" when the environment names none)
};
const SystemInfo& systemInfo();
// The user's language as two lower-case letters, from the environment; "en" when it names none.
std::string userLanguage();

// Reports a broken invariant in a message box (and on standard error) and ends the process with exit
// code 1. A failure while another is being reported ends the process at once.
[[noreturn]] void failAssertion(const char* file, int line, const char* text = nullptr);

} // namespace GP
