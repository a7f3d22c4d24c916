/*
 * Builds a platform message-box request from the caller's button set, default button and icon,
 * with labels translated in the "button" context. The box is shown through the installed presenter
 * when it can draw one, and through the backend otherwise. The default and escape buttons are
 * chosen here. presenter() keeps the presenter in a function-local static, which
 * setMessageBoxPresenter replaces.
 */
#include "gp/src/common/MessageBox.h"

#include "gp/src/common/GeneralPurpose.h"
#include "gp/src/common/Translation.h"
#include "platform/Backend.h"

#include <algorithm>

namespace GP {

namespace {
struct ButtonSet {
    std::vector<Platform::MessageBoxButton> buttons;
    int defaultCode;
};

// Maps a button-set code to its buttons in display order and settles the default. A requested
// default that is not in the set falls back to the first button: kButtonsYesNo with kResultCancel
// gives Yes. An unknown set shows OK alone.
ButtonSet buttonSet(int set, int defaultButton) {
    switch (set) {
    case kButtonsOkCancel:
        return {{{NC_("button", "OK"), kResultOk}, {NC_("button", "Cancel"), kResultCancel}},
                defaultButton == kResultCancel ? kResultCancel : kResultOk};
    case kButtonsYesNo:
        return {{{NC_("button", "Yes"), kResultYes}, {NC_("button", "No"), kResultNo}},
                defaultButton == kResultNo ? kResultNo : kResultYes};
    case kButtonsYesNoCancel:
        return {{{NC_("button", "Yes"), kResultYes},
                 {NC_("button", "No"), kResultNo},
                 {NC_("button", "Cancel"), kResultCancel}},
                defaultButton == kResultCancel ? kResultCancel
                : defaultButton == kResultNo   ? kResultNo
                                               : kResultYes};
    case kButtonsRetryCancel:
        return {{{NC_("button", "Retry"), kResultRetry}, {NC_("button", "Cancel"), kResultCancel}},
                defaultButton == kResultCancel ? kResultCancel : kResultRetry};
    case kButtonsAbortRetryIgnore:
        return {{{NC_("button", "Abort"), kResultAbort},
                 {NC_("button", "Retry"), kResultRetry},
                 {NC_("button", "Ignore"), kResultIgnore}},
                defaultButton == kResultRetry    ? kResultRetry
                : defaultButton == kResultIgnore ? kResultIgnore
                                                 : kResultAbort};
    default:
        return {{{NC_("button", "OK"), kResultOk}}, kResultOk};
    }
}

// The position of the button that answers with code, or -1 when the set has none.
int indexOf(const std::vector<Platform::MessageBoxButton>& buttons, int code) {
    const auto it =
        std::find_if(buttons.begin(), buttons.end(), [&](const auto& b) { return b.code == code; });
    return it == buttons.end() ? -1 : int(it - buttons.begin());
}

// An unknown icon code shows no icon.
Platform::MessageBoxIcon iconOf(int icon) {
    switch (icon) {
    case kIconError:
        return Platform::MessageBoxIcon::Error;
    case kIconWarning:
        return Platform::MessageBoxIcon::Warning;
    case kIconQuestion:
        return Platform::MessageBoxIcon::Question;
    case kIconInformation:
        return Platform::MessageBoxIcon::Information;
    default:
        return Platform::MessageBoxIcon::None;
    }
}
} // namespace

namespace {
MessageBoxPresenter& presenter() {
    static MessageBoxPresenter p;
    return p;
}
} // namespace

void setMessageBoxPresenter(MessageBoxPresenter p) {
    presenter() = std::move(p);
}

int showMessageBox(std::string_view text, int buttons, int defaultButton, int icon, const char* caption) {
    Platform::Backend* backend = Platform::backend();
    // Without a backend nothing is shown, and the call answers OK.
    if (!backend) return kResultOk;

    ButtonSet set = buttonSet(buttons, defaultButton);
    // buttonSet stores English labels, which are translated here at show time, so they follow the
    // current language and any live EnglishScope.
    for (Platform::MessageBoxButton& b : set.buttons)
        b.label = trc("button", b.label.c_str());
    Platform::MessageBoxRequest box;
    box.caption = caption ? caption : applicationName();
    box.text = std::string(text);
    box.defaultIndex = indexOf(set.buttons, set.defaultCode);
    // Escape (or the close box) answers Cancel, else No, else the default button.
    box.escapeIndex = indexOf(set.buttons, kResultCancel);
    if (box.escapeIndex < 0) box.escapeIndex = indexOf(set.buttons, kResultNo);
    // For Abort/Retry/Ignore there is neither Cancel nor No, so Escape answers as the default
    // button: Abort, unless Retry or Ignore was asked for.
    if (box.escapeIndex < 0) box.escapeIndex = box.defaultIndex;
    box.icon = iconOf(icon);
    box.buttons = std::move(set.buttons);

    if (presenter()) {
        // A copy: the presenter may be replaced while its box is open.
        const MessageBoxPresenter present = presenter();
        // A negative answer means the presenter could not draw, and the backend is tried instead.
        if (const int drawn = present(box); drawn >= 0) return drawn;
    }
    const int result = backend->showMessageBox(box);
    // A negative backend answer is reported as OK, the same as when no box is shown.
    return result < 0 ? kResultOk : result;
}

} // namespace GP
