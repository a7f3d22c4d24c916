#include "app/FirmwareUpdaterApp.h"

#include "gp/src/common/MessageBox.h"
#include "gp/src/common/StartupTrace.h"
#include "platform/Backend.h"
#include "ui/AccessibilityBridge.h"
#include "ui/UpdateWizardMainWidget.h"
#include "uia/AppModule.h"
#include "uia/Events.h"
#include "weft/core/ManagerContainer.h"

namespace {
constexpr const char* kStylesheet = "FirmwareUpdaterStyles.txt";
constexpr const char* kMainWidgetId = "FirmwareUpdaterMainWidget";
constexpr const char* kKnowledgeBaseUrl = "https://support.velm.example/knowledge-base";
constexpr const char* kHomePageUrl = "https://www.velm.example/";
// The main widget's own size: no row or column of it is cut.
constexpr int32_t kClientWidth = 628, kClientHeight = 336;
constexpr uint16_t kIconResource = 1;
} // namespace

FirmwareUpdaterApp::FirmwareUpdaterApp(const FirmwareUpdaterSettings& settings) : settings_(&settings) {}

FirmwareUpdaterApp::~FirmwareUpdaterApp() {
    // The bridge first (its thread ends), then the window: it holds the widget tree, whose callables reach
    // the upgrade logic.
    accessibility_.reset();
    window_.reset();
    showAbout_ = nullptr;
    widget_.reset();
}

bool FirmwareUpdaterApp::init() {
    // 1-2. The application's name, then the base.
    setName(settings_->headline);
    if (!Application::init()) return false;
    // 3. Another running instance has been brought to the front: this one ends without a window. (The
    // program asks before it opens USB; the answer stands for the process.)
    if (module() && module()->singleInstanceCheck(settings_->instanceName, 0)) return false;
    // 4. The stylesheet; without it the widgets show unstyled.
    Weft::StyleManager& styles = Weft::ManagerContainer::instance().defaultStyleManager();
    styles.loadStylesheet(kStylesheet);
    // 5-7. The main widget, the About command, and the workflow: the first step runs now, so a connected
    // unit's revisions are known before the window shows.
    widget_ = Weft::Widget::create<UpdateWizardMainWidget>(*settings_);
    showAbout_ = [widget = widget_] { widget->showAbout(); };
    widget_->bindUpgradeLogic(*settings_);
    // 8. The window with the widget in its root pane.
    window_ = std::make_unique<Weft::Window<UIA::StandaloneWindow>>();
    window_->rootPane()->setStyleManager(&styles);
    window_->rootPane()->addChild(widget_, Weft::Name(kMainWidgetId));
    // The keyboard goes to the main widget, which gives the focused button what is its.
    window_->rootPane()->setInputWidget(widget_.get());
    // 9. A fixed frame with caption, system menu and minimise box, the client area the main widget's size.
    UIA::WindowParameters p;
    p.contentFlags = UIA::WindowParameters::kHasSize | UIA::WindowParameters::kClientSize |
                     UIA::WindowParameters::kHasTitle;
    p.windowFlags = UIA::WindowParameters::kFixedSize;
    p.rect = UIA::Rect::ofSize(0, 0, kClientWidth, kClientHeight);
    p.title = settings_->windowTitle;
    GP::startupStep("the widgets and their styles");
    if (!window_->create(p)) return false;
    GP::startupStep("the window made");
    // 10. The icon, then on screen.
    if (auto* impl = window_->impl()) {
        impl->setIcon(GP::ResourceName(kIconResource));
        impl->show(true);
    }
    GP::startupStep("the window shown");
    // The window described for screen readers; the bus is watched once the window is on screen.
    accessibility_ = std::make_unique<AccessibilityBridge>(*widget_, *window_, settings_->windowTitle);
    if (accessibilityService_) accessibility_->startService(settings_->version);
    GP::startupStep("the accessibility bridge");
    // The box above the window, as soon as the loop runs.
    if (!startupWarning_.empty())
        postToGuiThread([text = startupWarning_, caption = settings_->windowTitle] {
            GP::showMessageBox(text, GP::kButtonsOk, GP::kResultOk, GP::kIconWarning, caption.c_str());
        });
    return true;
}

bool FirmwareUpdaterApp::onEvent(uint32_t type, void* data) {
    if (type == UIA::kEventMayQuit && data) {
        if (!settings_->isUpdateRunning || !settings_->isUpdateRunning())
            return Application::onEvent(type, data);
        const int answer = GP::showMessageBox(GP::tr(kQuitQuestion), GP::kButtonsYesNo, GP::kResultNo,
                                              GP::kIconQuestion, nullptr);
        if (answer == GP::kResultYes) {
            if (settings_->stopUpdate) settings_->stopUpdate();
        } else {
            *static_cast<bool*>(data) = false;
        }
        return true;
    }
    if (type == UIA::kEventCommand && data) {
        switch (*static_cast<int32_t*>(data)) {
        case kCommandAbout:
            if (showAbout_) showAbout_();
            return true;
        case kCommandKnowledgeBase:
        case kCommandHomePage:
            // Whether a browser opens is not ours to report.
            if (Platform::Backend* backend = Platform::backend())
                backend->openUrl(*static_cast<int32_t*>(data) == kCommandHomePage ? kHomePageUrl
                                                                                  : kKnowledgeBaseUrl);
            return true;
        default:
            break;
        }
    }
    return Application::onEvent(type, data);
}
