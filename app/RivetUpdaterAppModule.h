#pragma once
// The program's module: it brings the layers up, makes the upgrade logic and the settings record that
// carries every product-specific text and operation, attaches the application, and takes it all down
// again in reverse order.
#include "ui/UpdateWizardMainWidget.h"
#include "uia/AppModule.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct FirmwareUpdaterSettings;
class RivetUpdaterUpgradeLogic;

class RivetUpdaterAppModule : public UIA::AppModule {
public:
    static constexpr const char* kInstanceName = "RivetUpdater-3C6A9E52-81B7-4D0F-A2C4-6F19E80B7D35";
    static constexpr const char* kDefaultVersion = "1.0.0 (R279)";

    RivetUpdaterAppModule();
    ~RivetUpdaterAppModule() override;

    bool init() override;
    void exit(bool initSucceeded) override;

    // The settings record as the program fills it, with the callables bound to the logic.
    static std::unique_ptr<FirmwareUpdaterSettings>
    makeSettings(const std::shared_ptr<RivetUpdaterUpgradeLogic>& logic);

    // Runs after a unit refused to switch to update mode (a simulated unit is power-cycled into it here,
    // as a user would do before RETRY).
    void setAfterBootFailure(std::function<void()> hook) { afterBootFailure_ = std::move(hook); }
    // How long the window waits for a unit that is not back right after its writes.
    void setReappearWait(const UpdateWizardMainWidget::ReappearWait& wait) { reappearWait_ = wait; }
    // Another name keeps a test's instances apart from a running program.
    void setInstanceName(std::string name) { instanceName_ = std::move(name); }

    const FirmwareUpdaterSettings* settings() const { return settings_.get(); }
    RivetUpdaterUpgradeLogic* logic() const { return logic_.get(); }

    // The module of this process.
    static RivetUpdaterAppModule& theModule();

private:
    std::shared_ptr<RivetUpdaterUpgradeLogic> logic_;
    std::unique_ptr<FirmwareUpdaterSettings> settings_;
    std::function<void()> afterBootFailure_;
    std::string instanceName_ = kInstanceName;
    UpdateWizardMainWidget::ReappearWait reappearWait_;
};
