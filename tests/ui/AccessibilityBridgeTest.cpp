// The window as the accessibility bridge describes it, without a bus: the nodes of a screen, and a message
// box over the window, which holds back the window's own buttons for a screen reader as it does for the
// mouse and the keyboard, and whose numbers are never given to the next box.
#include "ui/AccessibilityBridge.h"
#include "platform/a11y/AccessibleTree.h"
#include "tests/ui/HeadlessUpdaterWindow.h"
#include "ui/MessageBoxWindow.h"
#include "uia/MessageQueue.h"
#include "weft/core/Button.h"
#include "weft/core/MultilineText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Platform::A11y;

const Node* named(const Tree& tree, uint32_t role, const std::string& name) {
    for (const Node& n : tree.nodes)
        if (n.role == role && n.name == name) return &n;
    return nullptr;
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        unit.find = {true};
        ASSERT_TRUE(ui.open(unit));
        pump();
    }
    void pump() {
        ui.app->callAfter(200'000, [] { UIA::MessageQueue::instance().postQuit(); });
        ui.app->run();
    }
    static Platform::MessageBoxRequest question() {
        Platform::MessageBoxRequest r;
        r.caption = "TALISKA+ UPDATER";
        r.text = "Do you really want to quit ?";
        r.buttons = {{"Yes", 2}, {"No", 3}};
        r.defaultIndex = r.escapeIndex = 1;
        return r;
    }

    ScriptedUnit unit;
    HeadlessUpdaterWindow ui;
};

} // namespace

TEST_F(Bridge, DescribesTheOfferAndHoldsTheWindowBackWhileABoxIsOpen) {
    AccessibilityBridge bridge(*ui.widget, *ui.window, "Taliska+ Updater");
    Tree tree = bridge.snapshot();
    const Node* frame = named(tree, kRoleFrame, "Taliska+ Updater");
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->has(kStateActive));
    const Node* update = named(tree, kRolePushButton, "UPDATE");
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->has(kStateFocused) && update->has(kStateSensitive));
    EXPECT_EQ(update->description, ui.widget->infoText().text()) << "the focused button carries the message";
    const Node* installed = named(tree, kRoleLabel, "Installed Firmware: 0.1.8");
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->text, "0.1.8");
    const uint64_t updateId = update->id;

    uint64_t firstBox = 0;
    {
        MessageBoxWindow box(question());
        ASSERT_TRUE(box.open());
        tree = bridge.snapshot();
        const Node* alert = named(tree, kRoleAlert, "TALISKA+ UPDATER");
        ASSERT_TRUE(alert);
        firstBox = alert->id;
        EXPECT_EQ(alert->description, "Do you really want to quit ?");
        EXPECT_TRUE(alert->has(kStateActive) && alert->has(kStateModal));
        const Node* no = named(tree, kRolePushButton, "No");
        ASSERT_TRUE(no);
        EXPECT_TRUE(no->has(kStateIsDefault));
        EXPECT_FALSE(named(tree, kRoleFrame, "Taliska+ Updater")->has(kStateActive));
        EXPECT_FALSE(named(tree, kRolePushButton, "UPDATE")->has(kStateSensitive));
        // A screen reader's click on the window's UPDATE waits, as a mouse's would.
        bridge.click(updateId);
        EXPECT_EQ(ui.widget->state(), UpdateWizardMainWidget::kUpdateAvailable);
        // The box's own button answers it.
        bridge.click(no->id);
        ASSERT_TRUE(box.answer());
        EXPECT_EQ(*box.answer(), 3);
    }
    tree = bridge.snapshot();
    EXPECT_FALSE(named(tree, kRoleAlert, "TALISKA+ UPDATER")) << "the box went";
    {
        MessageBoxWindow again(question());
        ASSERT_TRUE(again.open());
        tree = bridge.snapshot();
        const Node* alert = named(tree, kRoleAlert, "TALISKA+ UPDATER");
        ASSERT_TRUE(alert);
        EXPECT_NE(alert->id, firstBox) << "a new box is a new window to a screen reader";
    }
    // With no box, the click is UPDATE's.
    bridge.click(updateId);
    EXPECT_EQ(ui.widget->state(), UpdateWizardMainWidget::kUpdating);
}
