#include "app/RivetUpdaterAppModule.h"

#include "app/CliUnits.h"
#include "app/FirmwareUpdaterApp.h"
#include "app/OutcomeText.h"
#include "gp/src/common/GeneralPurpose.h"
#include "gp/src/common/MessageBox.h"
#include "ui/FirmwareUpdaterSettings.h"
#include "ui/MessageBoxWindow.h"
#include "uia/Toolkit.h"
#include "updater/UpdateWorkflow.h"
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
    workflow_.reset();
}

RivetUpdaterAppModule& RivetUpdaterAppModule::theModule() {
    return registeredModule();
}

namespace {
WizardResult wizardResult(const UpdateReport& report) {
    WizardResult r;
    switch (report.outcome) {
    case UpdateOutcome::Verified:
        r.screen = WizardResult::Screen::Succeeded;
        break;
    case UpdateOutcome::SwitchFailed:
        r.screen = WizardResult::Screen::BootFailed;
        break;
    case UpdateOutcome::UnitBusy:
        r.screen = WizardResult::Screen::UnitBusy;
        r.message = busyText(report.unit) + ".";
        break;
    default:
        r.screen = WizardResult::Screen::Failed;
        break;
    }
    r.error = errorNumber(report.outcome); // the failure screen's number: one per outcome
    r.unitRead = report.after.found;
    r.serial = report.after.serial;
    r.installed = report.after.installed;
    r.carried = report.after.carried;
    return r;
}
} // namespace

std::unique_ptr<FirmwareUpdaterSettings>
RivetUpdaterAppModule::makeSettings(const std::shared_ptr<UpdateWorkflow>& workflow) {
    auto s = std::make_unique<FirmwareUpdaterSettings>();
    s->deviceName = "Taliska+";
    s->productCode = "Rivet";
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
    // Under the reserved .example domain until the real address is known.
    s->supportAddress = "support@velm.example";
    s->windowTitle = s->updaterName;
    s->instanceName = kInstanceName;

    s->findDevice = [workflow] { return workflow->logic().findDevice(); };
    s->startUpdate = [workflow](WizardStart how, WizardObserver observer) {
        UpdateObserver o;
        o.phase = [phase = observer.phase](UpdatePhase p) {
            if (phase) phase(phaseName(p));
        };
        o.finished = [finished = observer.finished](const UpdateReport& report) {
            if (finished) finished(wizardResult(report));
        };
        return workflow->start(how == WizardStart::Update ? UpdateWorkflow::Start::Switch
                                                          : UpdateWorkflow::Start::Retry,
                               std::move(o));
    };
    s->getDeviceInfo = [workflow](std::string& serial, std::string& installed, std::string& carried,
                                  bool& needed) {
        const UnitReading r = workflow->read();
        serial = r.serial;
        installed = r.installed;
        carried = r.carried;
        needed = r.updateNeeded;
    };
    s->isUpdateRunning = [workflow] { return workflow->running(); };
    s->stopUpdate = [workflow] { workflow->stop(); };
    return s;
}

bool RivetUpdaterAppModule::init() {
    // 1. The general-purpose layer: the code names the notification window, the name captions boxes.
    if (!GP::initGeneralPurpose(kApplicationCode, "TALISKA+ UPDATER")) return false;
    // 2. Windowing, widgets, and the skin folder beside the program or in the current directory.
    if (!UIA::initToolkit()) return false;
    if (!Weft::initWeft()) return false;
    Weft::ManagerContainer::setSkinSearch(true);
    Weft::ManagerContainer::setSkinMarkers({"FirmwareUpdaterStyles.txt", "MessageBoxStyles.txt"});
    // A skin's broken file is said whether or not diagnostics are on; its built-in one takes its place.
    Weft::ManagerContainer::setSkinProblemReporter([](const std::string& problem) {
        std::fprintf(stderr, "taliska-updater: skin: %s\n", printable(problem).c_str());
    });
    if (!skinFolder_.empty())
        Weft::ManagerContainer::instance().setSourceMode(Weft::ManagerContainer::kSkinFolder, skinFolder_);
    // From here on the program's message boxes are drawn by its own toolkit.
    GP::setMessageBoxPresenter(&MessageBoxWindow::present);
    // 3-4. The workflow (with the logic it runs) and the record that carries it to the window.
    workflow_ = givenWorkflow_ ? givenWorkflow_ : std::make_shared<UpdateWorkflow>();
    settings_ = makeSettings(workflow_);
    settings_->instanceName = instanceName_;
    // 5. The application, attached and initialised.
    auto app = std::make_unique<FirmwareUpdaterApp>(*settings_);
    app->setStartupWarning(startupWarning_);
    return attachApplication(std::move(app));
}

void RivetUpdaterAppModule::exit(bool /*initSucceeded*/) {
    detachApplication();
    settings_.reset();
    // The worker, if one still writes, holds its own reference; the device closes with the last one.
    workflow_.reset();
    GP::setMessageBoxPresenter(nullptr);
    Weft::shutdownWeft();
    UIA::shutdownToolkit();
    GP::shutdownGeneralPurpose();
}
