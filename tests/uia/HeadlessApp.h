#pragma once
// A headless backend and an application on it, for tests of the loop on a simulated clock.
#include "platform/headless/HeadlessBackend.h"
#include "uia/Application.h"

#include <gtest/gtest.h>

#include <memory>

class HeadlessAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::setBackend(&backend);
        app = std::make_unique<UIA::Application>();
    }
    void TearDown() override {
        app.reset();
        Platform::setBackend(nullptr);
    }
    // Runs the loop until the simulated clock has moved on by the given time, then quits it.
    void runFor(int64_t micros) {
        app->callAfter(micros, [this] { app->requestQuit(); });
        app->run();
    }
    int64_t now() { return backend.nowMicros(); }

    Platform::HeadlessBackend backend;
    std::unique_ptr<UIA::Application> app;
};
