#pragma once
// The program's message box, drawn with its own toolkit: a small fixed-size window above the main window
// with the icon, the text and the buttons of the request, styled by a stylesheet of its own
// (MessageBoxStyles.txt, which a skin may replace). It takes the keyboard focus; Return presses the focused
// button, Escape and the close box answer as the request says, Tab and the arrow keys move the focus. It
// blocks its caller in a loop of its own while the other windows go on painting without taking input.
#include "platform/Backend.h"
#include "uia/StandaloneWindow.h"
#include "weft/core/Window.h"

#include <memory>
#include <optional>
#include <vector>

namespace Weft {
class StyleManager;
class Bar;
class Button;
class Label;
class MultilineLabel;
} // namespace Weft

// The box's style manager, a base so that it is made before the window and its widgets and goes after them.
struct MessageBoxStyleHolder {
    MessageBoxStyleHolder();
    ~MessageBoxStyleHolder();
    std::unique_ptr<Weft::StyleManager> styles;
};

class MessageBoxWindow : private MessageBoxStyleHolder, public Weft::Window<UIA::StandaloneWindow> {
public:
    static constexpr int32_t kWidth = 440, kHeight = 160;

    // GP's presenter: the button's code, or -1 when no box can be drawn (no toolkit application).
    static int present(const Platform::MessageBoxRequest& request);

    explicit MessageBoxWindow(const Platform::MessageBoxRequest& request);
    ~MessageBoxWindow() override;

    // Makes the window, above and centred on the main window when there is one; false when it cannot.
    bool open();
    // Runs the loop until the box is answered; the code of the answer.
    int run();

    bool onEvent(uint32_t type, void* data) override;

    // The boxes on screen, innermost last (GUI thread): the accessibility bridge tells of them.
    static const std::vector<MessageBoxWindow*>& openBoxes();
    const Platform::MessageBoxRequest& request() const { return request_; }
    // As a click on the button, and as Tab onto it.
    void activate(int index) { press(index); }
    void focusButton(int index) { focusOn(index); }

    // For tests: the answer once given, the focused button, the widgets.
    std::optional<int> answer() const { return answer_; }
    int focusedIndex() const { return focus_; }
    const std::vector<std::shared_ptr<Weft::Button>>& buttons() const { return buttons_; }
    Weft::Label& icon() const { return *icon_; }
    Weft::MultilineLabel& text() const { return *text_; }

protected:
    bool isDialog() const override { return true; }

private:
    void focusOn(int index);
    void press(int index);

    Platform::MessageBoxRequest request_;
    std::shared_ptr<Weft::Bar> body_;
    std::shared_ptr<Weft::Label> icon_;
    std::shared_ptr<Weft::MultilineLabel> text_;
    std::vector<std::shared_ptr<Weft::Button>> buttons_;
    int focus_ = 0;
    std::optional<int> answer_;
    std::optional<uint32_t> modalBefore_; // set once the box is the modal window
};
