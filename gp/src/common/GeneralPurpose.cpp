#include "gp/src/common/GeneralPurpose.h"

#include "gp/src/common/DeviceNotificationWindow.h"
#include "gp/src/common/MessageBox.h"
#include "gp/src/common/VolumeInfo.h"
#include "platform/SystemInfo.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace GP {

namespace {
// The source line that the double-initialisation check reports, as the layer has always reported it.
constexpr int kDoubleInitLine = 55;

bool initialised = false;
uint32_t appCode = 0;
char appName[256] = {};
std::atomic<int> failureCount{1};
SystemInfo info;
DeviceNotificationHelper helper;

// Copies at most 255 bytes without splitting a UTF-8 sequence.
void storeName(const char* name) {
    size_t n = std::strlen(name);
    if (n > sizeof appName - 1) {
        n = sizeof appName - 1;
        while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(appName, name, n);
    appName[n] = '\0';
}

void gatherSystemInfo() {
    info.osVersion = Platform::systemName();
    info.processorCount = std::thread::hardware_concurrency();
    info.computerName = Platform::computerName();
    info.uiLanguage = userLanguage();
}

// Present unless it holds a byte of 0x80 or above, or has no terminator, within its first 1024 bytes.
bool usable(const char* s) {
    if (!s) return false;
    for (size_t i = 0; i < 1024; ++i) {
        if (s[i] == '\0') return true;
        if (uint8_t(s[i]) >= 0x80) return false;
    }
    return false;
}
} // namespace

bool initGeneralPurpose(uint32_t code, const char* name) {
    if (initialised) failAssertion(__FILE__, kDoubleInitLine);
    appCode = code;
    if (name) storeName(name);
    gatherSystemInfo();
    if (!createNotificationWindow()) {
        shutdownGeneralPurpose();
        return false;
    }
    registerListener(&helper);
    initialised = true;
    return true;
}

void shutdownGeneralPurpose() {
    unregisterListener(&helper);
    volumeInfo().clear();
    destroyNotificationWindow();
    initialised = false;
}

bool isGeneralPurposeInitialised() {
    return initialised;
}

uint32_t applicationCode() {
    return appCode;
}

const char* applicationName() {
    return appName;
}

const SystemInfo& systemInfo() {
    return info;
}

std::string userLanguage() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (!value || !*value) continue;
        if (std::strcmp(value, "C") == 0 || std::strcmp(value, "POSIX") == 0 ||
            std::strncmp(value, "C.", 2) == 0)
            break;
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (std::strlen(value) >= 2) return {lower(value[0]), lower(value[1])};
        break;
    }
    return "en";
}

void failAssertion(const char* file, int line, const char* text) {
    if (--failureCount < 0) {
        ++failureCount;
        std::_Exit(1);
    }
    char message[1024];
    const char* where = usable(file) ? file : "";
    if (usable(text))
        std::snprintf(message, sizeof message, "Error %s:%d\n\n%s", where, line, text);
    else
        std::snprintf(message, sizeof message, "Error %s:%d", where, line);
    std::fprintf(stderr, "%s\n", message);
    // Not the toolkit's box: its loop would run the program on after the failure.
    setMessageBoxPresenter(nullptr);
    showMessageBox(message, kButtonsOk, kResultOk, kIconNone, nullptr);
    std::fflush(nullptr); // what was written reaches its files before the end
    std::_Exit(1);
}

} // namespace GP
