#pragma once
// The updater's one widget: the title panel, the firmware, info and button panels and the About overlay,
// and the wizard that moves through the screens of an update. Screens only set texts, attributes and
// visibility; the stylesheet decides how they look.
#include "ui/FirmwareUpdaterSettings.h"
#include "weft/core/Bar.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Weft {
class Label;
class MultilineLabel;
class Button;
} // namespace Weft
class SpinningProgressWheel;
class WriteProgressBar;
namespace UIA {
class GuiThreadInbox;
}

class UpdateWizardMainWidget : public Weft::Bar {
public:
    enum State : int32_t {
        kConnect = 0,
        kUpToDate = 1,
        kUpdateAvailable = 2,
        kUpdating = 3,
        kBootFailed = 4,
        kSucceeded = 5,
        kFailed = 6,
    };

    // The texts come from the record; its callables are handed over later by bindUpgradeLogic.
    explicit UpdateWizardMainWidget(const FirmwareUpdaterSettings& settings);
    ~UpdateWizardMainWidget() override;

    void showAbout();
    void hideAbout();

    // Takes the workflow's operations, shows the Connect screen and makes the first step at once.
    void bindUpgradeLogic(const FirmwareUpdaterSettings& settings);
    // One step of the wizard: what the action button does in the current state.
    void advance();
    // Shows the screen of a state (0 to 6) and makes it the current one; other numbers do nothing.
    void enterState(int32_t state);
    // The tick of an update in progress.
    void onTimer() override;
    // The keyboard, for the whole window (the widget is its pane's input widget): Tab and Shift-Tab move the
    // focus through the visible buttons in reading order, Return, keypad Enter and Space press the focused
    // one, Escape closes the About overlay and elsewhere asks the window to close, as its close box does.
    bool onEvent(uint32_t type, void* data) override;
    // What Return does to a focused button, for one that is not (a screen reader's action): the button takes
    // the focus and is pressed. Hidden or disabled buttons are left alone; the overlay closes About.
    void press(Weft::Button& button);
    // The keyboard's focus on a visible button, as Tab would put it there.
    void focusButton(Weft::Button& button);
    // The About overlay's lines of text, top to bottom (the empty ones left out).
    std::vector<const Weft::Label*> aboutTexts() const;
    // The button the keyboard presses (the screen's focus until Tab moves it); null before the first screen.
    Weft::Button* focusedButton() const { return focused_; }

    int32_t state() const { return state_; }
    // The number the failure message shows (0 until an update has ended).
    int32_t result() const;
    // What reached the GUI thread of the current or last update.
    const WizardResultCell& resultCell() const { return *result_; }

    // The widgets the screens change.
    Weft::Bar& titlePanel() const { return *titlePanel_; }
    Weft::Button& aboutButton() const { return *aboutButton_; }
    Weft::Bar& firmwarePanel() const { return *firmwarePanel_; }
    Weft::Bar& deviceImage() const { return *deviceImage_; }
    Weft::Label& deviceImageOverlay() const { return *deviceImageOverlay_; }
    Weft::Label& carriedRevisionValue() const { return *carriedRevisionValue_; }
    Weft::Label& installedRevisionValue() const { return *installedRevisionValue_; }
    Weft::Label& serialNumberValue() const { return *serialNumberValue_; }
    Weft::Bar& infoPanel() const { return *infoPanel_; }
    Weft::Label& infoIcon() const { return *infoIcon_; }
    Weft::MultilineLabel& infoText() const { return *infoText_; }
    Weft::Bar& buttonPanel() const { return *buttonPanel_; }
    Weft::Button& actionButton() const { return *actionButton_; }
    Weft::Button& quitButton() const { return *quitButton_; }
    // Failed: puts the support log's path on the clipboard.
    Weft::Button& copyButton() const { return *copyButton_; }
    // The offer and up-to-date screens with several units connected: takes the next unit (in port order,
    // after the last the first); the status line says which unit the window works on.
    Weft::Button& unitButton() const { return *unitButton_; }
    // The units as last listed (several: the window offers the choice).
    const std::vector<WizardUnit>& units() const { return units_; }
    // The line under the message: the phase while an update runs, what went wrong and the log after a
    // failure.
    Weft::MultilineLabel& statusText() const { return *statusText_; }
    WriteProgressBar& progressBar() const { return *progressBar_; }
    Weft::Button& overlay() const { return *overlay_; }
    Weft::Bar& overlayPanel() const { return *overlayPanel_; }
    Weft::Label& aboutTitle() const { return *aboutTitle_; }
    Weft::Label& aboutVersion() const { return *aboutVersion_; }
    Weft::Label& aboutNotice() const { return *aboutNotice_; }
    SpinningProgressWheel& spinner() const { return *spinner_; }

protected:
    // The bar's layout, then the message centred vertically in the info panel.
    void arrange() override;

private:
    void buildTitlePanel();
    void buildBody();
    void buildOverlay();
    void layoutOverlay();
    std::shared_ptr<Weft::Label> addRevisionRow(Weft::Bar& revisions, const char* valueClass,
                                                const char* captionClass, const char* caption);
    void quitClicked();
    // Shows Updating and starts the workflow's worker.
    void beginUpdate(WizardStart how);

    // Screens.
    void showConnect();
    void showUpToDate();
    void showUpdateAvailable();
    void showUpdating();
    void showBootFailed();
    void showSucceeded();
    void showFailed();
    void setInfo(const char* background, const char* icon, const std::string& message);
    void hideActionButton();
    void showActionButton(const char* caption);
    void focusOn(Weft::Button& button);
    void focusNext(bool backwards);
    void stopSpinner();
    // The phase and the bar, from the last progress that reached the window and the seconds since.
    void showProgress();
    void hideStatus();
    // With several units: which one the window works on, and the button that takes the next.
    void showUnitChoice();
    void chooseNextUnit();
    // A unit the window chose that is gone: the first one listed instead; false when none answers.
    bool takeFirstUnit();
    // Failed and BootFailed: the cause (where the message does not say it) and the support log's line under
    // the message.
    void showWhatWentWrong(bool withCause);
    // The two lines into the status text, the log's path elided to the text's width.
    void showStatusLines();
    static void fitNormally(Weft::MultilineLabel& text);
    void copyLogPath();
    void fillRevisions();
    struct DeviceInfo {
        std::string serial, installed, carried;
        bool updateNeeded = false;
    };
    // Reads the open unit's identity and revisions and shows them in the three rows.
    DeviceInfo showDeviceInfo();
    std::string message(const char* pattern) const;

    std::string deviceName_, productCode_, updaterName_, headline_, notice_, version_;
    std::string credits1_, credits2_, credits3_, credits4_, credits5_;

    std::shared_ptr<Weft::Bar> titlePanel_;
    std::shared_ptr<Weft::Button> aboutButton_;
    std::shared_ptr<Weft::Bar> bodyPanel_, firmwarePanel_, deviceImage_;
    std::shared_ptr<Weft::Label> deviceImageOverlay_, carriedRevisionValue_, installedRevisionValue_,
        serialNumberValue_;
    std::shared_ptr<Weft::Bar> infoPanel_;
    std::shared_ptr<Weft::Label> infoIcon_;
    std::shared_ptr<Weft::MultilineLabel> infoText_;
    std::shared_ptr<Weft::Bar> buttonPanel_;
    std::shared_ptr<Weft::Button> actionButton_, quitButton_, copyButton_, unitButton_, overlay_;
    std::shared_ptr<WriteProgressBar> progressBar_;
    std::shared_ptr<Weft::MultilineLabel> statusText_;
    std::string causeLine_, logLine_; // the failure's lines, the log's as whole as it was made
    Weft::Button* focused_ = nullptr;
    std::shared_ptr<Weft::Bar> overlayPanel_, aboutInfos_;
    std::shared_ptr<Weft::Label> aboutTitle_, aboutVersion_, aboutNotice_, aboutFirmwareRevision_;
    std::shared_ptr<SpinningProgressWheel> spinner_;

    std::function<bool()> findDevice_;
    std::function<bool(WizardStart, WizardObserver)> startUpdate_;
    std::function<void(std::string&, std::string&, std::string&, bool&)> getDeviceInfo_;
    std::function<std::vector<WizardUnit>()> listUnits_;
    std::function<bool(const std::string&, const std::string&)> chooseUnit_;
    std::vector<WizardUnit> units_;
    bool windowChose_ = false; // the unit was chosen in the window, not on the command line

    int32_t state_ = kConnect;
    // A fresh cell for each update: a worker that outlives the window posts into one nobody reads.
    std::shared_ptr<WizardResultCell> result_ = std::make_shared<WizardResultCell>();
    std::shared_ptr<UIA::GuiThreadInbox> inbox_;
};
