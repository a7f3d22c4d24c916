/*
 * Tests the lifecycle of the GP layer and its message boxes and debug output. Init stores the
 * application code and name and brings up the notification window and the device broadcast sink.
 * Shutdown takes down the window and the sink but keeps the identity. Message boxes map a
 * button-set code and a default code to labels, default and escape buttons, answers to result
 * codes, and icon codes to icons. Fatal assertions exit with code 1 after a fixed message format.
 * The fixture installs a HeadlessBackend before init, which records each box and replays scripted
 * answers, and removes it after shutdown.
 */
#include "gp/src/common/GeneralPurpose.h"
#include "gp/src/common/DebugOutput.h"
#include "gp/src/common/DeviceNotificationWindow.h"
#include "gp/src/common/MessageBox.h"
#include "platform/DeviceBroadcast.h"
#include "platform/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GeneralPurpose : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::setBackend(&backend);
        ASSERT_TRUE(GP::initGeneralPurpose(GP::makeCode("KWTX"), "TALISKA+ UPDATER"));
    }
    void TearDown() override {
        GP::shutdownGeneralPurpose();
        Platform::setBackend(nullptr);
    }
    Platform::HeadlessBackend backend;
};

std::vector<std::string> labels(const Platform::MessageBoxRequest& box) {
    std::vector<std::string> out;
    for (const auto& b : box.buttons)
        out.push_back(b.label);
    return out;
}

} // namespace

TEST_F(GeneralPurpose, InitKeepsIdentityAndBringsUpTheNotificationWindow) {
    EXPECT_TRUE(GP::isGeneralPurposeInitialised());
    EXPECT_EQ(GP::applicationCode(), 0x4B575458u);
    EXPECT_STREQ(GP::applicationName(), "TALISKA+ UPDATER");
    EXPECT_TRUE(GP::notificationWindowUp());
    EXPECT_EQ(GP::notificationWindowTitle(), "Velm-KWTX-DeviceNotificationWindow");
    // rfind with position 0 is a starts-with test, so only the class name's prefix is fixed.
    EXPECT_EQ(GP::notificationWindowClassName().rfind("VelmDeviceNotificationWndClass", 0), 0u);
    EXPECT_GE(GP::systemInfo().processorCount, 1u);
    EXPECT_EQ(GP::systemInfo().uiLanguage.size(), 2u);

    GP::shutdownGeneralPurpose();
    EXPECT_FALSE(GP::isGeneralPurposeInitialised());
    EXPECT_FALSE(GP::notificationWindowUp());
    // Shutdown also frees the broadcast sink, which is what lets a later init claim it again.
    EXPECT_FALSE(Platform::hasDeviceBroadcastSink());
    EXPECT_STREQ(GP::applicationName(), "TALISKA+ UPDATER") << "the identity stays until the process ends";
    // The literal is split because a hex escape would otherwise swallow the following "D". The
    // unprintable byte shows as '?' in the title.
    ASSERT_TRUE(GP::initGeneralPurpose(GP::makeCode("AB\x01"
                                                    "D"),
                                       nullptr));
    EXPECT_EQ(GP::notificationWindowTitle(), "Velm-AB?D-DeviceNotificationWindow");
}

TEST_F(GeneralPurpose, InitFailsCleanlyWhenBroadcastsCannotBeHad) {
    GP::shutdownGeneralPurpose();
    // A sink installed first means init cannot get its own, so init fails and leaves nothing up.
    // Clearing the sink lets the last init restore the state that TearDown shuts down.
    ASSERT_TRUE(
        Platform::setDeviceBroadcastSink([](uint32_t, uintptr_t, const Platform::DeviceBroadcastHeader*) {}));
    EXPECT_FALSE(GP::initGeneralPurpose(GP::makeCode("KWTX"), "X"));
    EXPECT_FALSE(GP::isGeneralPurposeInitialised());
    EXPECT_FALSE(GP::notificationWindowUp());
    Platform::setDeviceBroadcastSink(nullptr);
    ASSERT_TRUE(GP::initGeneralPurpose(GP::makeCode("KWTX"), "TALISKA+ UPDATER"));
}

TEST_F(GeneralPurpose, LongNamesAreCutWithoutSplittingACharacter) {
    GP::shutdownGeneralPurpose();
    std::string name(254, 'a');
    // Here 254 'a' plus the first two-byte é makes 256 bytes, over the 255 limit. That é is
    // dropped whole, leaving 254 bytes.
    name += "\xC3\xA9\xC3\xA9"; // two two-byte characters crossing the 255-byte limit
    ASSERT_TRUE(GP::initGeneralPurpose(1, name.c_str()));
    EXPECT_EQ(std::string(GP::applicationName()), std::string(254, 'a'));
    GP::shutdownGeneralPurpose();
    ASSERT_TRUE(GP::initGeneralPurpose(GP::makeCode("KWTX"), "TALISKA+ UPDATER"));
}

TEST_F(GeneralPurpose, MessageBoxButtonSetsAndDefaults) {
    struct Case {
        int set, defaultCode;
        std::vector<std::string> buttons;
        std::string defaultLabel, escapeLabel;
    };
    // Result codes are OK 0, Cancel 1, Yes 2, No 3, Abort 4, Retry 5, Ignore 6. A default code
    // naming no button of the set picks the first button, as in {2, 0}, which gives Yes. The
    // unknown set 9 shows OK alone. Escape is Cancel when there is one, else No, else the default
    // button.
    const Case cases[] = {
        {0, 0, {"OK"}, "OK", "OK"},
        {1, 0, {"OK", "Cancel"}, "OK", "Cancel"},
        {1, 1, {"OK", "Cancel"}, "Cancel", "Cancel"},
        {2, 0, {"Yes", "No"}, "Yes", "No"},
        {2, 3, {"Yes", "No"}, "No", "No"},
        {3, 1, {"Yes", "No", "Cancel"}, "Cancel", "Cancel"},
        {3, 3, {"Yes", "No", "Cancel"}, "No", "Cancel"},
        {3, 0, {"Yes", "No", "Cancel"}, "Yes", "Cancel"},
        {4, 0, {"Retry", "Cancel"}, "Retry", "Cancel"},
        {4, 1, {"Retry", "Cancel"}, "Cancel", "Cancel"},
        {5, 5, {"Abort", "Retry", "Ignore"}, "Retry", "Retry"},
        {5, 6, {"Abort", "Retry", "Ignore"}, "Ignore", "Ignore"},
        {5, 0, {"Abort", "Retry", "Ignore"}, "Abort", "Abort"},
        {9, 3, {"OK"}, "OK", "OK"},
    };
    for (const Case& c : cases) {
        GP::showMessageBox("text", c.set, c.defaultCode, GP::kIconNone);
        // back() is the box this call just showed.
        const auto box = backend.shownMessageBoxes().back();
        EXPECT_EQ(labels(box), c.buttons) << c.set << "/" << c.defaultCode;
        EXPECT_EQ(box.buttons[size_t(box.defaultIndex)].label, c.defaultLabel)
            << c.set << "/" << c.defaultCode;
        EXPECT_EQ(box.buttons[size_t(box.escapeIndex)].label, c.escapeLabel) << c.set << "/" << c.defaultCode;
    }
}

TEST_F(GeneralPurpose, MessageBoxAnswersAndIcons) {
    // The quit question: Yes and No, No focused, question icon, the application name as caption.
    backend.scriptMessageBoxAnswer("");
    EXPECT_EQ(GP::showMessageBox("Quit?", GP::kButtonsYesNo, GP::kResultNo, GP::kIconQuestion),
              GP::kResultNo);
    auto box = backend.shownMessageBoxes().back();
    EXPECT_EQ(box.caption, "TALISKA+ UPDATER");
    EXPECT_EQ(box.text, "Quit?");
    EXPECT_EQ(box.icon, Platform::MessageBoxIcon::Question);

    const struct {
        const char* press;
        int set;
        int expected;
    } answers[] = {{"Yes", 2, 2},   {"No", 2, 3},     {"<close>", 2, 3}, {"Cancel", 3, 1}, {"Abort", 5, 4},
                   {"Retry", 4, 5}, {"Ignore", 5, 6}, {"OK", 0, 0},      {"Maybe", 2, 0}};
    for (const auto& a : answers) {
        backend.scriptMessageBoxAnswer(a.press);
        EXPECT_EQ(GP::showMessageBox("t", a.set, 0, GP::kIconError, "Caption"), a.expected) << a.press;
    }
    // A caption passed in replaces the application name.
    EXPECT_EQ(backend.shownMessageBoxes().back().caption, "Caption");
    EXPECT_EQ(backend.shownMessageBoxes().back().icon, Platform::MessageBoxIcon::Error);

    const struct {
        int icon;
        Platform::MessageBoxIcon shown;
    } icons[] = {{1, Platform::MessageBoxIcon::Error},
                 {2, Platform::MessageBoxIcon::Warning},
                 {4, Platform::MessageBoxIcon::Information},
                 {0, Platform::MessageBoxIcon::None},
                 {17, Platform::MessageBoxIcon::None}};
    for (const auto& i : icons) {
        GP::showMessageBox("t", 0, 0, i.icon);
        EXPECT_EQ(backend.shownMessageBoxes().back().icon, i.shown) << i.icon;
    }

    // Whether the backend fails to show the box or there is no backend at all, the result is
    // kResultOk for any button set.
    backend.setMessageBoxesFail(true);
    EXPECT_EQ(GP::showMessageBox("t", GP::kButtonsYesNo, 0, 0), GP::kResultOk) << "no box shown";
    Platform::setBackend(nullptr);
    EXPECT_EQ(GP::showMessageBox("t", GP::kButtonsYesNo, 0, 0), GP::kResultOk);
}

using GeneralPurposeDeathTest = GeneralPurpose;

TEST_F(GeneralPurposeDeathTest, SecondInitIsAFatalAssertion) {
    // The threadsafe style runs the death test in a fresh run of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // SetUp has already initialised GP, so this second init is fatal.
    EXPECT_EXIT(GP::initGeneralPurpose(1, "again"), ::testing::ExitedWithCode(1),
                "Error .*GeneralPurpose.cpp:55");
}

TEST(FailAssertion, MessageFormats) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Platform::HeadlessBackend backend;
    Platform::setBackend(&backend);
    // The expected format is "Error file:line", a blank line, then the message. A non-ASCII
    // message or a 2000-byte one gives the header line alone, while an empty message keeps the
    // blank lines.
    EXPECT_EXIT(GP::failAssertion("init.cpp", 27, "broken"), ::testing::ExitedWithCode(1),
                "^Error init.cpp:27\n\nbroken\n$");
    EXPECT_EXIT(GP::failAssertion("init.cpp", 27, "caf\xC3\xA9"), ::testing::ExitedWithCode(1),
                "^Error init.cpp:27\n$");
    EXPECT_EXIT(GP::failAssertion("init.cpp", 27, ""), ::testing::ExitedWithCode(1),
                "^Error init.cpp:27\n\n\n$");
    const std::string unterminated(2000, 'x');
    EXPECT_EXIT(GP::failAssertion("f", 1, unterminated.c_str()), ::testing::ExitedWithCode(1),
                "^Error f:1\n$");
    Platform::setBackend(nullptr);
}

TEST(DebugPrint, ChannelRules) {
    std::vector<std::string> lines;
    // The sink receives each printed line, newline included, while it is in scope.
    GP::ScopedDebugSink sink([&](std::string_view l) { lines.emplace_back(l); });
    // A null or empty channel prints the bare text. A "+" or "-" prefix is dropped from the
    // printed channel name, as in "hw: c".
    GP::debugPrint(nullptr, "a");
    GP::debugPrint("", "b");
    GP::debugPrint("+hw", "c");
    GP::debugPrint("quiet", "hidden by default");
    // The filter sees the channel with its sign. "quiet" stays hidden with this filter too, and
    // passing nullptr restores the default rules.
    GP::setDebugChannelFilter([](std::string_view ch) { return ch == "-loud"; });
    GP::debugPrint("-loud", "d");
    GP::debugPrint("quiet", "still hidden");
    GP::setDebugChannelFilter(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "b\n", "hw: c\n", "loud: d\n"}));
}
