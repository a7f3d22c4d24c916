/*
 * Checks the process-wide application module: runMain drives module init, application init, the
 * event loop and the exit calls in a fixed order, and each step is recorded as a string in a
 * shared journal. TestModule attaches a JournalApp whose init result each test chooses, and
 * JournalApp requests quit inside a successful init, so the loop ends after one round. The fixture
 * clears the journal and installs a headless backend before each test, then removes it afterwards.
 * Further tests cover language codes taken from LANG, the bundle's file version, undoing a failed
 * toolkit init, and async delivery across threads.
 */
#include "uia/AppModule.h"
#include "platform/headless/HeadlessBackend.h"
#include "uia/Application.h"
#include "uia/AsyncEventTarget.h"
#include "uia/Toolkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace UIA;

namespace {

// Both test classes write here; SetUp clears it, so each test sees only the calls it caused, in
// call order.
std::vector<std::string> journal;

class JournalApp : public Application {
public:
    explicit JournalApp(bool initResult) : initResult_(initResult) {}
    bool init() override {
        journal.push_back("app.init");
        if (initResult_) requestQuit(); // the loop runs one round and ends
        return initResult_;
    }
    void exit(bool ok) override { journal.push_back(std::string("app.exit ") + (ok ? "true" : "false")); }
    int run() override {
        journal.push_back("app.run");
        // The entry is journaled before delegating, so it shows that run was reached even though
        // the base loop does the work.
        return Application::run();
    }

private:
    bool initResult_;
};

// The module registered for the process: its init result is set by each test.
class TestModule : public AppModule {
public:
    bool init() override {
        journal.push_back("module.init");
        // Returns attachApplication's result, so a failed application init makes module init fail.
        // The journals show that attaching calls the application's init.
        return attachApplication(std::make_unique<JournalApp>(appInit));
    }
    void exit(bool ok) override {
        journal.push_back(std::string("module.exit ") + (ok ? "true" : "false"));
        // Detaching calls the application's exit, so its entry follows module.exit in the journal.
        // With nothing attached it does nothing (see SecondAttachFails).
        detachApplication();
    }
    std::string locale(bool) const override { return localeValue; }
    bool appInit = true;
    std::string localeValue;
};

// Defined at namespace scope so it exists before main; the first test expects
// AppModule::instance() to be this object.
TestModule theModule;
TestModule secondModule; // constructed later: does not replace the first

class AppModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal.clear();
        // The backend is a fixture member, so TearDown unsets it before it is destroyed.
        Platform::setBackend(&backend);
    }
    void TearDown() override { Platform::setBackend(nullptr); }
    Platform::HeadlessBackend backend;
};

} // namespace

TEST_F(AppModuleTest, EntryRunsInitLoopAndExit) {
    EXPECT_EQ(AppModule::instance(), &theModule);
    theModule.appInit = true;
    // Expects 0 when init succeeded and the loop ended on request.
    EXPECT_EQ(AppModule::runMain(), 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"module.init", "app.init", "app.run", "module.exit true",
                                                 "app.exit true"}));
    // module.exit detached the application, so the module holds none afterwards.
    EXPECT_EQ(theModule.application(), nullptr);
}

TEST_F(AppModuleTest, FailedInitSkipsTheLoopButStillExits) {
    theModule.appInit = false;
    AppModule::runMain();
    // app.exit false appears twice: once straight after the failed app.init, and again when
    // module.exit detaches.
    EXPECT_EQ(journal, (std::vector<std::string>{"module.init", "app.init", "app.exit false",
                                                 "module.exit false", "app.exit false"}));
}

TEST_F(AppModuleTest, SecondAttachFails) {
    theModule.appInit = true;
    ASSERT_TRUE(theModule.attachApplication(std::make_unique<JournalApp>(true)));
    EXPECT_FALSE(theModule.attachApplication(std::make_unique<JournalApp>(true)));
    theModule.detachApplication();
    theModule.detachApplication(); // nothing attached: nothing happens
    // Only the first attach reached init, because the second was refused before its application
    // was initialised. Only one of the two detaches produced an exit.
    EXPECT_EQ(journal, (std::vector<std::string>{"app.init", "app.exit false"}));
}

TEST_F(AppModuleTest, LanguageCodes) {
    const struct {
        const char* lang;
        const char* locale;
        const char* code;
    } cases[] = {{"de_DE.UTF-8", "", "DEU"},
                 {"es_ES", "", "SPA"},
                 {"fr_CA.UTF-8", "", "FRA"},
                 {"it_IT", "", "ITA"},
                 {"ja_JP", "", "JPN"},
                 {"pt_BR", "", "ENG"},
                 {"C", "", "ENG"},
                 {"de_DE", "NLD", "NLD"},
                 {"de_DE", "0123456789abcdefXYZ", "0123456789abcde"}};
    // LANG is copied before the loop overwrites it, so later tests in the process see the
    // environment they started with.
    const char* saved = std::getenv("LANG");
    const std::string savedLang = saved ? saved : "";
    // LC_ALL and LC_MESSAGES are cleared so that only LANG varies across the cases.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    for (const auto& c : cases) {
        setenv("LANG", c.lang, 1);
        setUiLanguageCode(c.locale);
        // An empty override falls back to LANG's language, and pt_BR and C give ENG. A long
        // override is cut to its first 15 characters: 0123456789abcdefXYZ becomes 0123456789abcde.
        EXPECT_EQ(uiLanguageCode(), c.code) << c.lang << " / " << c.locale;
    }
    if (saved)
        setenv("LANG", savedLang.c_str(), 1);
    else
        unsetenv("LANG");
}

TEST_F(AppModuleTest, FileVersionFromTheBundle) {
    std::string v = "v";
    EXPECT_TRUE(AppModule::fileVersion(v));
    // The version text is appended to what the string already held, so the leading v stays.
    EXPECT_EQ(v, "v1.0.0 (R279)");
}

TEST_F(AppModuleTest, ToolkitInitUndoesItselfOnFailure) {
    // Cursor loading is made to fail so initToolkit fails part-way. The test then expects no
    // toolkit and no async target left behind, and a retry that succeeds.
    backend.setCursorsFail(true);
    EXPECT_FALSE(initToolkit());
    EXPECT_FALSE(toolkitInitialised());
    EXPECT_EQ(AsyncEventTarget::instance(), nullptr);
    backend.setCursorsFail(false);
    ASSERT_TRUE(initToolkit());
    EXPECT_TRUE(backend.cursorsLoaded());
    ASSERT_NE(AsyncEventTarget::instance(), nullptr);
    // rfind from position 0 can only match at the start, so this checks that the class name begins
    // with the prefix.
    EXPECT_EQ(AsyncEventTarget::instance()->className().rfind("VelmAsyncEventTargetWndClass", 0), 0u);
    shutdownToolkit();
    EXPECT_FALSE(backend.cursorsLoaded());
    shutdownToolkit(); // twice is safe
}

TEST_F(AppModuleTest, AsyncTargetRunsHandlersOnTheGuiThread) {
    ASSERT_TRUE(initToolkit());
    Application app;
    const auto gui = std::this_thread::get_id();
    std::vector<uintptr_t> got;
    AsyncEventTarget& target = *AsyncEventTarget::instance();
    target.registerHandler(7, [&](uintptr_t v) {
        EXPECT_EQ(std::this_thread::get_id(), gui);
        got.push_back(v);
        // Registering from inside a handler must not disturb delivery; handler 8 then ends the
        // loop. The worker is joined before run, so all four posts are queued before the loop
        // starts.
        target.registerHandler(8, [&](uintptr_t) { app.requestQuit(); }); // re-entering the registry
    });
    std::thread worker([&] {
        target.post(99, 1); // nobody registered: ignored
        target.post(7, 41);
        target.post(7, 42);
        target.post(8, 0);
    });
    worker.join();
    app.run();
    // Type 99 had no handler, and the two values for type 7 arrive in post order.
    EXPECT_EQ(got, (std::vector<uintptr_t>{41, 42}));
    shutdownToolkit();
}
