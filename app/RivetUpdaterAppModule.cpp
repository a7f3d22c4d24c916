#include "app/RivetUpdaterAppModule.h"

#include "app/FirmwareUpdaterApp.h"
#include "gp/src/common/GeneralPurpose.h"
#include "ui/FirmwareUpdaterSettings.h"
#include "uia/Toolkit.h"
#include "updater/RivetUpdaterUpgradeLogic.h"
#include "weft/core/ManagerContainer.h"
#include "weft/core/WeftInit.h"

namespace {

// Four characters packed into 32 bits, the first in the most significant byte.
constexpr uint32_t kApplicationCode = uint32_t('K') << 24 | uint32_t('W') << 16 | uint32_t('T') << 8 | 'X';

RivetUpdaterAppModule& registeredModule() {
    // Constructed during static initialisation, so that it is the process's module before main runs.
    static RivetUpdaterAppModule module;
    return module;
}
[[maybe_unused]] RivetUpdaterAppModule& constructedEarly = registeredModule();

} // namespace

RivetUpdaterAppModule::RivetUpdaterAppModule() = default;

RivetUpdaterAppModule::~RivetUpdaterAppModule() {
    settings_.reset();
    logic_.reset();
}

RivetUpdaterAppModule& RivetUpdaterAppModule::theModule() {
    return registeredModule();
}

std::unique_ptr<FirmwareUpdaterSettings>
RivetUpdaterAppModule::makeSettings(const std::shared_ptr<RivetUpdaterUpgradeLogic>& logic) {
    auto s = std::make_unique<FirmwareUpdaterSettings>();
    s->deviceName = "Taliska+";
    s->productCode = "Rivet";
    s->productCode2 = "Rivet";
    s->updaterName = "Taliska+ Updater";
    s->headline = "TALISKA+ UPDATER";
    s->notice = "\u00A9 2026";
    s->version = kDefaultVersion;
    std::string version;
    if (UIA::AppModule::fileVersion(version) && !version.empty()) s->version = version;
    // The credits name the product's parts and the open-source work it is built on, never people.
    s->credits1 = "Firmware updater, DFU 1.1 engine, own widget toolkit";
    s->credits2 = "Typeface: Open Sans, Apache License 2.0";
    s->credits3 = "Built on SDL2, libusb, FreeType, libpng, zlib,";
    s->credits4 = "libjpeg (IJG), Little CMS, utf8proc, Boost, fmt";
    s->credits5 = "";
    s->windowTitle = s->updaterName;
    s->instanceName = kInstanceName;

    s->findDevice = [logic] { return logic->findDevice(); };
    s->enterUpdateMode = [logic] { return logic->enterUpdateMode(); };
    s->checkUpdateMode = [logic] { return logic->checkUpdateMode(); };
    s->startUpdate = [logic](const std::shared_ptr<WizardResultCell>& cell) {
        return logic->startUpdate(cell);
    };
    s->getDeviceInfo = [logic](std::string& serial, std::string& installed, std::string& carried,
                               bool& needed) {
        HWL2::USBDeviceInfo info;
        logic->getDeviceInfo(info, installed, carried, needed);
        serial = info.serialNumber;
    };
    s->isUpdateRunning = [logic] { return logic->isUpdateRunning(); };
    s->windowHook = [](UIA::WindowBase*) {};
    s->stopUpdate = [logic] { logic->stopUpdate(); };
    return s;
}

bool RivetUpdaterAppModule::init() {
    // 1. The general-purpose layer: the code names the notification window, the name captions boxes.
    if (!GP::initGeneralPurpose(kApplicationCode, "TALISKA+ UPDATER")) return false;
    // 2. Windowing, widgets, and the skin folder beside the program or in the current directory.
    if (!UIA::initToolkit()) return false;
    if (!Weft::init_weft()) return false;
    Weft::ManagerContainer::setSkinSearch(true);
    // 3-4. The logic and the record that carries it to the window.
    logic_ = RivetUpdaterUpgradeLogic::create();
    settings_ = makeSettings(logic_);
    settings_->instanceName = instanceName_;
    if (afterBootFailure_) {
        settings_->enterUpdateMode = [logic = logic_, hook = afterBootFailure_] {
            const bool entered = logic->enterUpdateMode();
            if (!entered) hook();
            return entered;
        };
    }
    // 5. The application, attached and initialised.
    auto app = std::make_unique<FirmwareUpdaterApp>(*settings_);
    app->setReappearWait(reappearWait_);
    return attachApplication(std::move(app));
}

void RivetUpdaterAppModule::exit(bool /*initSucceeded*/) {
    detachApplication();
    settings_.reset();
    // The worker, if one still writes, holds its own reference; the device closes with the last one.
    logic_.reset();
    Weft::shutdown_weft();
    UIA::shutdownToolkit();
    GP::shutdownGeneralPurpose();
}
