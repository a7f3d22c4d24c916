#include "app/RivetUpdaterAppModule.h"

#include "app/CliUnits.h"
#include "app/FirmwareUpdaterApp.h"
#include "app/OutcomeText.h"
#include "gp/src/common/GeneralPurpose.h"
#include "gp/src/common/MessageBox.h"
#include "gp/src/common/StartupTrace.h"
#include "gp/src/common/Translation.h"
#include "ui/FirmwareUpdaterSettings.h"
#include "ui/MessageBoxWindow.h"
#include "uia/Toolkit.h"
#include "updater/FirmwareImages.h"
#include "updater/UpdateWorkflow.h"
#include "weft/core/ManagerContainer.h"
#include "weft/core/WeftInit.h"

#include <optional>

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
// The window hears of the progress as the command line draws it: the phase in the user's words, the share of
// all the bytes while they move, the bound of a phase that waits. Told when the label or the percentage
// changes, not for every block.
class WindowProgress {
public:
    WindowProgress(WriteFraction fraction, std::function<void(const WizardProgress&)> tell)
        : fraction_(fraction), tell_(std::move(tell)) {}
    void phase(UpdatePhase p) {
        phase_ = p;
        done_ = 0;
        update();
    }
    void bytes(uint32_t done) {
        done_ = done;
        update();
    }
    // The write failed: the restart that follows is no wait for a good end.
    void failed() {
        failed_ = true;
        update();
    }

private:
    void update() {
        if (!tell_) return;
        WizardProgress p;
        p.label = GP::tr(failed_ ? failedWriteLabel() : phaseLabel(phase_));
        const bool moving = phase_ == UpdatePhase::WritingImageB || phase_ == UpdatePhase::WritingImageA;
        p.percent = moving && !failed_ ? fraction_.percent(phase_, done_) : -1;
        p.boundSeconds = failed_ ? 0 : phaseBoundSeconds(phase_);
        if (last_ && last_->label == p.label && last_->percent == p.percent) return;
        last_ = p;
        tell_(p);
    }
    WriteFraction fraction_;
    std::function<void(const WizardProgress&)> tell_;
    UpdatePhase phase_ = UpdatePhase::Switching;
    uint32_t done_ = 0;
    bool failed_ = false;
    std::optional<WizardProgress> last_;
};

} // namespace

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
        // The box says what became of the unit and what to do next, not only who has it.
        r.screen = WizardResult::Screen::UnitBusy;
        r.message = outcomeText(report);
        break;
    case UpdateOutcome::UpToDate:
        r.screen = WizardResult::Screen::UpToDate;
        break;
    default:
        r.screen = WizardResult::Screen::Failed;
        break;
    }
    r.error = errorNumber(report.outcome); // the failure screen's number: one per outcome
    r.detail = whatWentWrong(report);
    r.unitRead = report.after.found;
    r.serial = report.after.serial;
    r.installed = report.after.installed;
    r.carried = report.after.carried;
    return r;
}

std::unique_ptr<FirmwareUpdaterSettings>
RivetUpdaterAppModule::makeSettings(const std::shared_ptr<UpdateWorkflow>& workflow, SupportLog supportLog,
                                    UnitList unitList) {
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
    s->credits1 = GP::tr("Firmware updater, DFU 1.1 engine, own widget toolkit");
    s->credits2 = GP::tr("Typeface: Open Sans, Apache License 2.0");
    // TRANSLATORS: the line goes on with more names on the next one.
    s->credits3 = GP::tr("Built on SDL2, libusb, FreeType, libpng, zlib,");
    s->credits4 = "libjpeg (IJG), Little CMS, utf8proc, Boost, fmt"; // names only
    s->credits5 = "";
    // Under the reserved .example domain until the real address is known.
    s->supportAddress = "support@velm.example";
    s->windowTitle = s->updaterName;
    s->instanceName = kInstanceName;

    s->findDevice = [workflow] { return workflow->logic().findDevice(); };
    s->startUpdate = [workflow, supportLog](WizardStart how, WizardObserver observer) {
        // Used on the worker only: every call of the observer comes from there.
        auto progress = std::make_shared<WindowProgress>(
            WriteFraction(workflow->logic().writeImageB() ? uint32_t(FirmwareImages::imageB().size()) : 0,
                          uint32_t(FirmwareImages::imageA().size())),
            observer.progress);
        UpdateObserver o;
        o.phase = [phase = observer.phase, progress](UpdatePhase p) {
            if (phase) phase(phaseName(p));
            progress->phase(p);
        };
        o.progress = [progress](uint32_t done, uint32_t) { progress->bytes(done); };
        o.writeFailed = [progress] { progress->failed(); };
        o.finished = [finished = observer.finished, supportLog](const UpdateReport& report) {
            // For a user who started the window from a terminal; the run's log keeps it too.
            if (const std::string unlocked = unlockedText(report); !unlocked.empty())
                std::fprintf(stderr, "taliska-updater: %s\n", printable(unlocked).c_str());
            if (!finished) return;
            WizardResult r = wizardResult(report);
            // Only a run that went to the unit has a log of its own; waiting for its name is the worker's,
            // not the window's.
            if ((r.screen == WizardResult::Screen::Failed || r.screen == WizardResult::Screen::BootFailed) &&
                supportLog)
                r.logPath = supportLog().string();
            finished(r);
        };
        return workflow->start(how == WizardStart::Update ? UpdateWorkflow::Start::Switch
                                                          : UpdateWorkflow::Start::Retry,
                               std::move(o));
    };
    s->getDeviceInfo = [workflow](std::string& serial, std::string& installed, std::string& carried,
                                  bool& needed) {
        const UnitReading r = workflow->read();
        serial = r.serial;
        installed = shownRevision(r.installed);
        carried = r.carried;
        needed = r.updateNeeded;
    };
    s->isUpdateRunning = [workflow] { return workflow->running(); };
    s->stopUpdate = [workflow] { workflow->stop(); };
    if (unitList)
        s->listUnits = [workflow, unitList] {
            std::vector<WizardUnit> units = unitList();
            const auto& choice = workflow->logic().choice();
            for (WizardUnit& u : units)
                u.chosen = (choice.serial.empty() || u.serial == choice.serial) &&
                           (choice.port.empty() || u.port == choice.port);
            // Without a choice the search takes the first in port order: that is the one shown.
            if (choice.empty())
                for (size_t i = 0; i < units.size(); ++i)
                    units[i].chosen = i == 0;
            return units;
        };
    s->chooseUnit = [workflow](const std::string& serial, const std::string& port) {
        // By serial number and port: two units that report one serial number are still told apart.
        return workflow->choose({serial, port});
    };
    return s;
}

bool RivetUpdaterAppModule::init() {
    // 1. The general-purpose layer: the code names the notification window, the name captions boxes.
    if (!GP::initGeneralPurpose(kApplicationCode, "TALISKA+ UPDATER")) return false;
    // 2. Windowing, widgets, and the skin folder beside the program or in the current directory.
    if (!UIA::initToolkit()) return false;
    if (!Weft::initWeft()) return false;
    GP::startupStep("the toolkit");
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
    settings_ = makeSettings(workflow_, supportLog_, unitList_);
    settings_->instanceName = instanceName_;
    // 5. The application, attached and initialised.
    auto app = std::make_unique<FirmwareUpdaterApp>(*settings_);
    app->setStartupWarning(startupWarning_);
    app->setAccessibilityService(accessibilityService_);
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
