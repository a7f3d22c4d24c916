#pragma once
// The program's module: it brings the layers up, makes the update workflow and the settings record that
// carries every product-specific text and operation, attaches the application, and takes it all down
// again in reverse order.
#include "ui/FirmwareUpdaterSettings.h"
#include "uia/AppModule.h"
#include "updater/UpdateOutcome.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

struct FirmwareUpdaterSettings;
class UpdateWorkflow;

class RivetUpdaterAppModule : public UIA::AppModule {
public:
    static constexpr const char* kInstanceName = "RivetUpdater-3C6A9E52-81B7-4D0F-A2C4-6F19E80B7D35";
    static constexpr const char* kDefaultVersion = "1.0.0 (R279)";

    RivetUpdaterAppModule();
    ~RivetUpdaterAppModule() override;

    bool init() override;
    void exit(bool initSucceeded) override;

    // Where the support log of the last update is (empty: none was written); asked on the worker, after a
    // failure only.
    using SupportLog = std::function<std::filesystem::path()>;
    // The units on the bus that could be read, in port order, for the window's choice among several.
    using UnitList = std::function<std::vector<WizardUnit>()>;

    // The settings record as the program fills it, with the callables bound to the workflow.
    static std::unique_ptr<FirmwareUpdaterSettings>
    makeSettings(const std::shared_ptr<UpdateWorkflow>& workflow, SupportLog supportLog = {},
                 UnitList unitList = {});

    // The workflow the next init binds the window to (main's, which watches it to the end); without one,
    // init makes its own.
    void setWorkflow(std::shared_ptr<UpdateWorkflow> workflow) { givenWorkflow_ = std::move(workflow); }
    // The failure screen names the support log this gives.
    void setSupportLog(SupportLog supportLog) { supportLog_ = std::move(supportLog); }
    // The window offers a choice when this lists several units.
    void setUnitList(UnitList unitList) { unitList_ = std::move(unitList); }
    // The window on the desktop's accessibility bus while a screen reader asks for it (the program, not
    // tests).
    void setAccessibilityService(bool on) { accessibilityService_ = on; }
    // A warning the window shows in a box once it is on screen (empty: none).
    void setStartupWarning(std::string text) { startupWarning_ = std::move(text); }
    // --skin: the window's look from this folder rather than the one found beside the program or here.
    void setSkinFolder(std::filesystem::path folder) { skinFolder_ = std::move(folder); }
    // Another name keeps a test's instances apart from a running program.
    void setInstanceName(std::string name) { instanceName_ = std::move(name); }
    const std::string& instanceName() const { return instanceName_; }

    const FirmwareUpdaterSettings* settings() const { return settings_.get(); }
    // The workflow of the window, from init to exit.
    std::shared_ptr<UpdateWorkflow> workflow() const { return workflow_; }

    // The module of this process.
    static RivetUpdaterAppModule& theModule();

private:
    std::shared_ptr<UpdateWorkflow> workflow_, givenWorkflow_;
    std::filesystem::path skinFolder_;
    SupportLog supportLog_;
    UnitList unitList_;
    std::unique_ptr<FirmwareUpdaterSettings> settings_;
    std::string instanceName_ = kInstanceName;
    std::string startupWarning_;
    bool accessibilityService_ = false;
};

// What the window is told of a report: the screen, the failure's number and one-line cause, the unit read.
WizardResult wizardResult(const UpdateReport& report);
