// Test helper: one process of the single-instance test. argv[1] is the instance name, the rest are its
// arguments. Prints "first" and then what other instances send, or "second" when another runs.
#include "platform/headless/HeadlessBackend.h"
#include "uia/Application.h"
#include "uia/Events.h"
#include "uia/SingleInstance.h"
#include "uia/WindowBase.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
class PrintingWindow : public UIA::WindowBase {
public:
    void destroy() override {}
    void bringToFront() override {
        std::printf("raise\n");
        std::fflush(stdout);
    }
};

class PrintingApp : public UIA::Application {
public:
    bool onEvent(uint32_t type, void* data) override {
        if (type == UIA::kEventOpenPath || type == UIA::kEventOpenText) {
            std::printf("%u %s\n", type, static_cast<std::string*>(data)->c_str());
            std::fflush(stdout);
            return true;
        }
        return Application::onEvent(type, data);
    }
};
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Platform::HeadlessBackend backend;
    Platform::setBackend(&backend);
    PrintingApp app;
    PrintingWindow window;
    app.setMainWindow(&window);
    std::vector<std::string> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.emplace_back(argv[i]);
    const bool other = UIA::checkSingleInstance(argv[1], 0, args);
    std::printf(other ? "second\n" : "first\n");
    std::fflush(stdout);
    if (!other) app.run(); // until the test kills it
    UIA::endSingleInstance();
    return 0;
}
