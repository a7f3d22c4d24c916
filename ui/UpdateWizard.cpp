// The wizard half of the main widget: the state machine, its timer hook and the seven screens.
#include "ui/SpinningProgressWheel.h"
#include "ui/UpdateWizardMainWidget.h"
#include "uia/Application.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/MultilineText.h"

#include <algorithm>
#include <boost/format.hpp>

using Weft::Name;

namespace {
const Name kBackground("background");
const Name kIcon("icon");
const Name kState("state");
const Name kHasFocus("hasFocus");
} // namespace

void UpdateWizardMainWidget::bindUpgradeLogic(const FirmwareUpdaterSettings& settings) {
    findDevice_ = settings.findDevice;
    enterUpdateMode_ = settings.enterUpdateMode;
    checkUpdateMode_ = settings.checkUpdateMode;
    startUpdate_ = settings.startUpdate;
    getDeviceInfo_ = settings.getDeviceInfo;
    showConnect();
    state_ = kConnect;
    advance();
}

void UpdateWizardMainWidget::advance() {
    switch (state_) {
    case kConnect: {
        if (!findDevice_()) return;
        enterState(showDeviceInfo().updateNeeded ? kUpdateAvailable : kUpToDate);
        return;
    }
    case kUpdateAvailable:
        if (!enterUpdateMode_()) {
            enterState(kBootFailed);
            return;
        }
        enterState(kUpdating);
        advance();
        return;
    case kUpdating:
        result_->store(0);
        search_.reset();
        if (startUpdate_(result_))
            requestTimer(1);
        else
            enterState(kFailed);
        return;
    case kBootFailed:
        // A unit power-cycled into update mode is open already, or is found again and asked once more.
        if (checkUpdateMode_() || (findDevice_() && enterUpdateMode_())) {
            enterState(kUpdating);
            advance();
        }
        return;
    default: // the final screens wait for QUIT or FINISH
        return;
    }
}

void UpdateWizardMainWidget::onTimer() {
    if (state_ != kUpdating) return;
    const int32_t r = result_->load();
    if (r == 0 || (r > 0 && !lookForReturningUnit())) {
        spinner_->onTimer();
        requestTimer(1);
        return;
    }
    if (r < 0) enterState(kFailed);
}

bool UpdateWizardMainWidget::lookForReturningUnit() {
    using Clock = std::chrono::steady_clock;
    if (!search_) {
        const auto now = Clock::now();
        search_ = Search{0, now, now + std::max(reappearWait_.limit, reappearWait_.pause)};
    }
    for (;;) {
        const auto now = Clock::now();
        if (now < search_->next) return false;
        ++search_->looks;
        if (findDevice_()) {
            search_.reset();
            const DeviceInfo info = showDeviceInfo();
            enterState(info.installed == info.carried ? kSucceeded : kFailed);
            return true;
        }
        // A unit still restarting gets the designed second look at least, whatever the limit.
        if (search_->looks >= 2 && now >= search_->giveUp) {
            search_.reset();
            enterState(kFailed);
            return true;
        }
        search_->next = now + (search_->looks == 1 ? reappearWait_.pause : reappearWait_.retry);
    }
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
    return (boost::format(pattern) % deviceName_).str();
}

void UpdateWizardMainWidget::setInfo(const char* background, const char* icon, const std::string& text) {
    infoPanel_->setAttribute(kBackground, background);
    infoIcon_->setAttribute(kIcon, icon);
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
    actionButton_->setAttribute(kHasFocus, &button == actionButton_.get() ? "true" : "false");
    quitButton_->setAttribute(kHasFocus, &button == quitButton_.get() ? "true" : "false");
}

void UpdateWizardMainWidget::stopSpinner() {
    infoIcon_->setVisible(true);
    spinner_->stop();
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
    setInfo("info", "error", message("Please connect your %1% and click RESCAN."));
    showActionButton("RESCAN");
    quitButton_->setVisible(true);
    stopSpinner();
    focusOn(*actionButton_);
}

void UpdateWizardMainWidget::showUpToDate() {
    setInfo("ok", "ok", message("Currently there is no newer firmware for your %1%."));
    hideActionButton();
    quitButton_->setVisible(true);
    installedRevisionValue_->setAttribute(kState, "success");
    deviceImageOverlay_->setVisible(false);
    stopSpinner();
    focusOn(*quitButton_);
}

void UpdateWizardMainWidget::showUpdateAvailable() {
    setInfo(
        "info", "error",
        message("A firmware update is available for your %1%. To update the firmware now, click UPDATE. To "
                "update the firmware later, click QUIT."));
    showActionButton("UPDATE");
    quitButton_->setVisible(true);
    installedRevisionValue_->setAttribute(kState, "fail");
    deviceImageOverlay_->setVisible(false);
    stopSpinner();
    focusOn(*actionButton_);
}

void UpdateWizardMainWidget::showUpdating() {
    setInfo("info", "error",
            message("Please stand by while your %1% is being updated and do not disconnect it from USB."));
    hideActionButton();
    quitButton_->setVisible(false);
    installedRevisionValue_->setAttribute(kState, "neutral");
    infoIcon_->setVisible(false);
    spinner_->start();
}

void UpdateWizardMainWidget::showBootFailed() {
    setInfo("error", "error",
            message("Your %1% failed to boot into firmware update mode and could not be properly updated. To "
                    "boot your %1% into firmware update mode, please power-cycle it and click RETRY."));
    showActionButton("RETRY");
    quitButton_->setVisible(true);
    installedRevisionValue_->setAttribute(kState, "neutral");
    stopSpinner();
    focusOn(*actionButton_);
}

void UpdateWizardMainWidget::showSucceeded() {
    setInfo("ok", "ok", message("The firmware of your %1% was successfully updated."));
    hideActionButton();
    quitButton_->setText("FINISH");
    quitButton_->setVisible(true);
    installedRevisionValue_->setAttribute(kState, "success");
    stopSpinner();
    focusOn(*quitButton_);
}

void UpdateWizardMainWidget::showFailed() {
    const std::string text =
        (boost::format(
             "An error occurred while updating your %1% (error %2%). Please disconnect the %1%, unpower "
             "it and quit the %3%. Then reconnect the %1%, restart %3% and try performing the update "
             "again. Alternatively contact the Velm Technical Support.") %
         deviceName_ % result_->load() % updaterName_)
            .str();
    setInfo("error", "error", text);
    hideActionButton();
    quitButton_->setVisible(true);
    stopSpinner();
    focusOn(*quitButton_);
}
