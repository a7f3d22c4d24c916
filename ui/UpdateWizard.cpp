// The wizard half of the main widget: the state machine, its timer hook and the seven screens.
#include "gp/src/common/MessageBox.h"
#include "gp/src/common/Translation.h"
#include "platform/Backend.h"
#include "ui/SpinningProgressWheel.h"
#include "ui/TextFormat.h"
#include "ui/UpdateWizardMainWidget.h"
#include "ui/WriteProgressBar.h"
#include "uia/Application.h"
#include "uia/GuiThreadInbox.h"
#include "uia/InputEvents.h"
#include "uia/KeyCodes.h"
#include "uia/WindowBase.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/MultilineText.h"
#include "weft/core/Pane.h"

#include <algorithm>
#include <array>

using Weft::Name;

namespace {
const Name kBackground("background");
const Name kIcon("icon");
const Name kState("state");
const Name kHasFocus("hasFocus");

// The window's clock: the seconds a phase has waited are counted on the GUI thread.
int64_t nowMicros() {
    Platform::Backend* backend = Platform::backend();
    return backend ? backend->nowMicros() : 0;
}
} // namespace

void UpdateWizardMainWidget::bindUpgradeLogic(const FirmwareUpdaterSettings& settings) {
    findDevice_ = settings.findDevice;
    startUpdate_ = settings.startUpdate;
    getDeviceInfo_ = settings.getDeviceInfo;
    listUnits_ = settings.listUnits;
    chooseUnit_ = settings.chooseUnit;
    showConnect();
    state_ = kConnect;
    advance();
}

void UpdateWizardMainWidget::advance() {
    switch (state_) {
    case kConnect: {
        if (!findDevice_() && !(windowChose_ && takeFirstUnit())) return;
        units_ = listUnits_ ? listUnits_() : std::vector<WizardUnit>();
        enterState(showDeviceInfo().updateNeeded ? kUpdateAvailable : kUpToDate);
        return;
    }
    case kUpdateAvailable:
        beginUpdate(WizardStart::Update);
        return;
    case kBootFailed:
        beginUpdate(WizardStart::Retry);
        return;
    default: // the final screens wait for QUIT or FINISH; Updating waits for its result
        return;
    }
}

void UpdateWizardMainWidget::beginUpdate(WizardStart how) {
    // The screen changes before anything is asked of the unit: the switch alone may take many seconds, and
    // the window goes on painting and answering throughout.
    enterState(kUpdating);
    result_ = std::make_shared<WizardResultCell>();
    if (!inbox_) inbox_ = UIA::GuiThreadInbox::create();
    // The worker reaches the window only through the inbox, and the cell only on the GUI thread.
    WizardObserver observer;
    observer.phase = [inbox = inbox_, cell = result_](std::string_view phase) {
        inbox->post([cell, name = std::string(phase)] { cell->phases.push_back(name); });
    };
    observer.progress = [inbox = inbox_, cell = result_](const WizardProgress& progress) {
        inbox->post([cell, progress] {
            if (!cell->progress || cell->progress->label != progress.label) cell->progressSince = nowMicros();
            cell->progress = progress;
        });
    };
    observer.finished = [inbox = inbox_, cell = result_](const WizardResult& result) {
        inbox->post([cell, result] { cell->result = result; });
    };
    if (startUpdate_(how, std::move(observer))) {
        requestTimer(1);
        return;
    }
    WizardResult notStarted;
    notStarted.error = -1;
    notStarted.detail = GP::tr("The update could not be started.");
    result_->result = notStarted;
    enterState(kFailed);
}

void UpdateWizardMainWidget::onTimer() {
    if (state_ != kUpdating) return;
    if (!result_->result) {
        spinner_->onTimer();
        showProgress();
        requestTimer(1);
        return;
    }
    const WizardResult& r = *result_->result;
    if (r.unitRead) {
        serialNumberValue_->setText(r.serial);
        installedRevisionValue_->setText(r.installed);
        carriedRevisionValue_->setText(r.carried);
    }
    switch (r.screen) {
    case WizardResult::Screen::Succeeded:
        enterState(kSucceeded);
        break;
    case WizardResult::Screen::BootFailed:
        enterState(kBootFailed);
        break;
    case WizardResult::Screen::Failed:
        enterState(kFailed);
        break;
    case WizardResult::Screen::UpToDate:
        enterState(kUpToDate);
        break;
    case WizardResult::Screen::UnitBusy:
        // Nothing was sent to the unit: the offer stands, under a box that says why it was not taken.
        enterState(kUpdateAvailable);
        inbox_->post([text = r.message] {
            GP::showMessageBox(text, GP::kButtonsOk, GP::kResultOk, GP::kIconWarning, nullptr);
        });
        break;
    }
}

int32_t UpdateWizardMainWidget::result() const {
    return result_->result ? result_->result->error : 0;
}

void UpdateWizardMainWidget::enterState(int32_t state) {
    switch (state) {
    case kConnect:
        showConnect();
        break;
    case kUpToDate:
        showUpToDate();
        break;
    case kUpdateAvailable:
        showUpdateAvailable();
        break;
    case kUpdating:
        showUpdating();
        break;
    case kBootFailed:
        showBootFailed();
        break;
    case kSucceeded:
        showSucceeded();
        break;
    case kFailed:
        showFailed();
        break;
    default:
        return;
    }
    state_ = state;
}

void UpdateWizardMainWidget::quitClicked() {
    if (state_ == kUpdating) return;
    if (UIA::Application* app = UIA::Application::instance()) app->requestQuit();
}

std::string UpdateWizardMainWidget::message(const char* pattern) const {
    return format(pattern, deviceName_);
}

void UpdateWizardMainWidget::setInfo(const char* background, const char* icon, const std::string& text) {
    infoPanel_->setAttribute(kBackground, background);
    infoIcon_->setAttribute(kIcon, icon);
    if (infoText_->text() != text) fitNormally(*infoText_);
    infoText_->setText(text);
}

void UpdateWizardMainWidget::hideActionButton() {
    actionButton_->setText("<disabled>");
    actionButton_->setVisible(false);
}

void UpdateWizardMainWidget::showActionButton(const char* caption) {
    actionButton_->setText(caption);
    actionButton_->setVisible(true);
}

void UpdateWizardMainWidget::focusOn(Weft::Button& button) {
    for (Weft::Button* b :
         {aboutButton_.get(), unitButton_.get(), copyButton_.get(), quitButton_.get(), actionButton_.get()})
        b->setAttribute(kHasFocus, b == &button ? "true" : "false");
    focused_ = &button;
    // The keyboard's input goes to this widget, which gives the focused button what is its.
    if (Weft::Pane* p = pane()) p->setInputWidget(this);
}

void UpdateWizardMainWidget::focusNext(bool backwards) {
    // Reading order: the logo (About) at the top, then OTHER UNIT or COPY, QUIT/FINISH and UPDATE/RETRY from
    // left to right.
    const std::array<Weft::Button*, 5> order{aboutButton_.get(), unitButton_.get(), copyButton_.get(),
                                             quitButton_.get(), actionButton_.get()};
    const auto at = std::find(order.begin(), order.end(), focused_);
    size_t i = at == order.end() ? 0 : size_t(at - order.begin());
    for (size_t step = 0; step < order.size(); ++step) {
        i = (i + (backwards ? order.size() - 1 : 1)) % order.size();
        if (order[i]->isOwnVisible() && order[i]->isEnabled()) {
            focusOn(*order[i]);
            return;
        }
    }
}

void UpdateWizardMainWidget::press(Weft::Button& button) {
    if (&button == overlay_.get()) {
        hideAbout();
        return;
    }
    if (!button.isVisible() || !button.isEnabled() || overlay_->isOwnVisible()) return;
    focusOn(button);
    UIA::KeyEventData returnKey{UIA::kKeyReturn, 0, true};
    const auto keep = button.weak_from_this().lock();
    button.sendEvent(UIA::kEventKeyDown, &returnKey);
}

void UpdateWizardMainWidget::focusButton(Weft::Button& button) {
    if (button.isVisible() && button.isEnabled() && !overlay_->isOwnVisible()) focusOn(button);
}

bool UpdateWizardMainWidget::onEvent(uint32_t type, void* data) {
    if (type != UIA::kEventKeyDown || !data) return Bar::onEvent(type, data);
    const auto& key = *static_cast<const UIA::KeyEventData*>(data);
    // Return of the keypad too: its code is Return's with the keypad bit.
    const uint32_t code = key.keyCode & UIA::kKeyCodeMask & ~uint32_t(UIA::kKeypadKey);
    const bool press = code == UIA::kKeyReturn || code == ' ';
    if (overlay_->isOwnVisible()) {
        // The overlay covers everything: the keys that would close it do, the others do nothing.
        if (press || code == UIA::kKeyEscape) hideAbout();
        return true;
    }
    if (code == UIA::kKeyTab) {
        focusNext((key.keyCode & UIA::kShiftHeld) != 0);
        return true;
    }
    if (press) {
        if (!focused_ || !focused_->isOwnVisible() || !focused_->isEnabled()) return true;
        // The button's own key activation, as if it had the keyboard itself.
        UIA::KeyEventData asReturn{UIA::kKeyReturn | (key.keyCode & ~UIA::kKeyCodeMask), key.physicalCode,
                                   key.firstPress};
        const auto keep = focused_->weak_from_this().lock();
        focused_->sendEvent(UIA::kEventKeyDown, &asReturn);
        return true;
    }
    if (code == UIA::kKeyEscape) {
        // As the close box: the window asks (the quit question during an update) and closes when it may.
        if (auto* window =
                UIA::Application::instance() ? UIA::Application::instance()->mainWindow() : nullptr) {
            bool answer = true;
            window->sendEvent(UIA::kEventCloseRequest, &answer);
            if (answer) window->destroy();
        }
        return true;
    }
    return Bar::onEvent(type, data);
}

bool UpdateWizardMainWidget::takeFirstUnit() {
    // No choice at all: the search takes the first unit in port order, whichever is connected now (or
    // later, at RESCAN). The unit the window chose is not asked for again.
    if (!chooseUnit_ || !chooseUnit_(std::string(), std::string())) return false;
    windowChose_ = false;
    return findDevice_();
}

void UpdateWizardMainWidget::showUnitChoice() {
    const auto chosen =
        std::find_if(units_.begin(), units_.end(), [](const WizardUnit& u) { return u.chosen; });
    if (units_.size() < 2 || chosen == units_.end() || !chooseUnit_) return;
    // Two short lines, to fit beside three buttons in every language.
    const std::string text = format(
        // TRANSLATORS: which of several connected units the window works on: %1% of %2%, %3% its serial
        // number; then its bus and port path (%4%) and its installed firmware (%5%, or "unknown").
        GP::tr("Unit %1% of %2%: %3%\nport %4%, firmware %5%"), chosen - units_.begin() + 1, units_.size(),
        chosen->serial, chosen->port, chosen->installed);
    fitNormally(*statusText_);
    statusText_->setText(text);
    statusText_->setVisible(true);
    unitButton_->setVisible(true);
}

void UpdateWizardMainWidget::chooseNextUnit() {
    if ((state_ != kUpToDate && state_ != kUpdateAvailable) || units_.size() < 2) return;
    const auto chosen =
        std::find_if(units_.begin(), units_.end(), [](const WizardUnit& u) { return u.chosen; });
    const size_t next = chosen == units_.end() ? 0 : (size_t(chosen - units_.begin()) + 1) % units_.size();
    // Refused while an update runs: the choice never changes under a write.
    if (!chooseUnit_(units_[next].serial, units_[next].port)) return;
    windowChose_ = true;
    // As RESCAN: the unit found is shown, or the Connect screen when none is.
    enterState(kConnect);
    advance();
    // The keyboard stays where it was, so that pressing again goes on through the units.
    focusButton(*unitButton_);
}

void UpdateWizardMainWidget::stopSpinner() {
    infoIcon_->setVisible(true);
    spinner_->stop();
    hideStatus();
}

void UpdateWizardMainWidget::hideStatus() {
    causeLine_.clear();
    logLine_.clear();
    statusText_->setVisible(false);
    progressBar_->setVisible(false);
    copyButton_->setVisible(false);
    unitButton_->setVisible(false);
}

void UpdateWizardMainWidget::showProgress() {
    if (!result_->progress) return;
    const WizardProgress& p = *result_->progress;
    std::string text = p.label;
    int permille = -1;
    if (p.percent >= 0) {
        permille = p.percent * 10;
        // TRANSLATORS: the phase of an update and the share of the firmware written, "Writing the firmware:
        // 42%".
        text = format(GP::tr("%1%: %2%%%"), p.label, p.percent);
    } else if (p.boundSeconds > 0) {
        // A bound, not a forecast: the bar fills towards the longest the phase may take.
        const int64_t waited = std::max<int64_t>(0, (nowMicros() - result_->progressSince) / 1'000'000);
        permille = int(std::min<int64_t>(1000, waited * 1000 / p.boundSeconds));
        // TRANSLATORS: a phase that waits, the seconds waited and the longest it may take.
        text = format(GP::tr("%1%: %2% s (at most %3% s)"), p.label, waited, p.boundSeconds);
    }
    if (statusText_->text() != text) {
        fitNormally(*statusText_);
        statusText_->setText(text);
    }
    statusText_->setVisible(true);
    progressBar_->setVisible(permille >= 0);
    if (permille >= 0) progressBar_->setPermille(permille);
}

void UpdateWizardMainWidget::copyLogPath() {
    const WizardResult* r = result_->result ? &*result_->result : nullptr;
    Platform::Backend* backend = Platform::backend();
    if (!r || r->logPath.empty() || !backend) return;
    if (backend->setClipboardText(r->logPath)) copyButton_->setText(GP::trc("button", "COPIED"));
}

UpdateWizardMainWidget::DeviceInfo UpdateWizardMainWidget::showDeviceInfo() {
    DeviceInfo info;
    getDeviceInfo_(info.serial, info.installed, info.carried, info.updateNeeded);
    serialNumberValue_->setText(info.serial);
    installedRevisionValue_->setText(info.installed);
    carriedRevisionValue_->setText(info.carried);
    return info;
}

void UpdateWizardMainWidget::fillRevisions() {
    // With no unit open this gives only the carried revision.
    std::string serial, installed, carried;
    bool updateNeeded = false;
    getDeviceInfo_(serial, installed, carried, updateNeeded);
    installedRevisionValue_->setText("-");
    serialNumberValue_->setText("-");
    carriedRevisionValue_->setText(carried);
}

void UpdateWizardMainWidget::showConnect() {
    fillRevisions();
    setInfo("info", "error", message(GP::tr("Please connect your %1% and click RESCAN.")));
    showActionButton(GP::trc("button", "RESCAN"));
    quitButton_->setVisible(true);
    stopSpinner();
    focusOn(*actionButton_);
}

void UpdateWizardMainWidget::showUpToDate() {
    setInfo("ok", "ok", message(GP::tr("Currently there is no newer firmware for your %1%.")));
    hideActionButton();
    quitButton_->setVisible(true);
    installedRevisionValue_->setAttribute(kState, "success");
    deviceImageOverlay_->setVisible(false);
    stopSpinner();
    showUnitChoice();
    focusOn(*quitButton_);
}

void UpdateWizardMainWidget::showUpdateAvailable() {
    setInfo("info", "error",
            message(GP::tr(
                "A firmware update is available for your %1%. To update the firmware now, click UPDATE. "
                "To update the firmware later, click QUIT.")));
    showActionButton(GP::trc("button", "UPDATE"));
    quitButton_->setVisible(true);
    installedRevisionValue_->setAttribute(kState, "fail");
    deviceImageOverlay_->setVisible(false);
    stopSpinner();
    showUnitChoice();
    focusOn(*actionButton_);
}

void UpdateWizardMainWidget::showUpdating() {
    setInfo("info", "error",
            message(GP::tr(
                "Please stand by while your %1% is being updated and do not disconnect it from USB.")));
    hideActionButton();
    quitButton_->setVisible(false);
    installedRevisionValue_->setAttribute(kState, "neutral");
    infoIcon_->setVisible(false);
    spinner_->start();
    hideStatus(); // the timer shows the progress of this update as it arrives
}

void UpdateWizardMainWidget::showBootFailed() {
    setInfo("error", "error",
            message(GP::tr(
                "Your %1% failed to boot into firmware update mode and could not be properly updated. "
                "To boot your %1% into firmware update mode, please power-cycle it and click RETRY.")));
    showActionButton(GP::trc("button", "RETRY"));
    quitButton_->setVisible(true);
    installedRevisionValue_->setAttribute(kState, "neutral");
    stopSpinner();
    // The message is the cause here (the unit did not boot into update mode) and says what to do; beside
    // RETRY, QUIT and COPY the line under it has room for the log alone.
    showWhatWentWrong(false);
    focusOn(*actionButton_);
}

void UpdateWizardMainWidget::showSucceeded() {
    setInfo("ok", "ok", message(GP::tr("The firmware of your %1% was successfully updated.")));
    hideActionButton();
    quitButton_->setText(GP::trc("button", "FINISH"));
    quitButton_->setVisible(true);
    installedRevisionValue_->setAttribute(kState, "success");
    stopSpinner();
    focusOn(*quitButton_);
}

void UpdateWizardMainWidget::showFailed() {
    const std::string text = format(
        GP::tr("An error occurred while updating your %1% (error %2%). Please disconnect the %1%, "
               "unpower it and quit the %3%. Then reconnect the %1%, restart %3% and try performing the "
               "update again. Alternatively contact the Velm Technical Support."),
        deviceName_, result(), updaterName_);
    setInfo("error", "error", text);
    hideActionButton();
    quitButton_->setVisible(true);
    stopSpinner();
    showWhatWentWrong(true);
    focusOn(*quitButton_);
}

void UpdateWizardMainWidget::showWhatWentWrong(bool withCause) {
    // Under the message, which says what to do: what went wrong in one line, and where the run's support
    // log is in the next, whose whole path COPY puts on the clipboard.
    const WizardResult* r = result_->result ? &*result_->result : nullptr;
    causeLine_ = r && withCause ? r->detail : std::string();
    logLine_ = r && !r->logPath.empty() ? homeShortened(r->logPath) : std::string();
    fitNormally(*statusText_);
    showStatusLines();
    statusText_->setVisible(!causeLine_.empty() || !logLine_.empty());
    copyButton_->setText(GP::trc("button", "COPY"));
    copyButton_->setVisible(!logLine_.empty());
}

void UpdateWizardMainWidget::showStatusLines() {
    const auto fit = [this](const std::string& line) {
        try {
            return statusText_->elidedToFit(line);
        } catch (const Weft::Utf8Error&) {
            return line; // a path that is no UTF-8 is shown as it is: COPY still gives the whole of it
        }
    };
    std::string text = causeLine_;
    if (!logLine_.empty()) {
        const size_t slash = logLine_.rfind('/');
        // TRANSLATORS: %1% is the support log's path (or its folder, with the file's name on the next line),
        // the home folder shown as "~".
        const char* pattern = GP::tr("Support log: %1%");
        if (causeLine_.empty() && slash != std::string::npos && slash + 1 < logLine_.size())
            // Two lines of its own: the folder, then the file's name.
            text =
                fit(format(pattern, logLine_.substr(0, slash + 1))) + "\n" + fit(logLine_.substr(slash + 1));
        else
            text += (text.empty() ? "" : "\n") + fit(format(pattern, logLine_));
    }
    statusText_->setText(text);
}
