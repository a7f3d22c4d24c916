#include "ui/UpdateWizardMainWidget.h"

#include "gp/src/common/Translation.h"
#include "ui/SpinningProgressWheel.h"
#include "ui/TextFormat.h"
#include "ui/WriteProgressBar.h"
#include "uia/GuiThreadInbox.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/MultilineText.h"

using Weft::Bar;
using Weft::Button;
using Weft::Label;
using Weft::Name;
using Weft::Widget;

namespace {

std::shared_ptr<Bar> makeBar(int32_t orientation, const char* styleClass = nullptr) {
    auto bar = Widget::create<Bar>();
    bar->setOrientation(orientation, styleClass ? Name(styleClass) : Name());
    return bar;
}

std::shared_ptr<Label> makeLabel(const std::string& text, const char* styleClass = nullptr) {
    auto label = Widget::create<Label>();
    label->init(text, styleClass ? Name(styleClass) : Name());
    return label;
}

// Longer headlines take the About title's smaller type.
constexpr size_t kLongestRegularTitle = 36;
constexpr int32_t kAboutLineHeight = 16;

} // namespace

UpdateWizardMainWidget::UpdateWizardMainWidget(const FirmwareUpdaterSettings& settings)
    : deviceName_(settings.deviceName), productCode_(settings.productCode),
      updaterName_(settings.updaterName), headline_(settings.headline), notice_(settings.notice),
      version_(settings.version), credits1_(settings.credits1), credits2_(settings.credits2),
      credits3_(settings.credits3), credits4_(settings.credits4),
      credits5_(settings.credits5.empty() && !settings.supportAddress.empty()
                    ? format(GP::tr("Technical support: %1%"), settings.supportAddress)
                    : settings.credits5) {
    setOrientation(kTopToBottom, Name("FirmwareUpdaterMainWidget"));
    buildTitlePanel();
    buildBody();
    buildOverlay();
}

UpdateWizardMainWidget::~UpdateWizardMainWidget() {
    // A worker still running posts nothing more to a window that is gone.
    if (inbox_) inbox_->close();
}

void UpdateWizardMainWidget::buildTitlePanel() {
    titlePanel_ = makeBar(kRightToLeft, "FirmwareUpdaterTitlePanel");
    addChild(titlePanel_, Name("FirmwareUpdaterTitlePanel"));
    titlePanel_->addChild(makeLabel(headline_), Name("FirmwareUpdaterTitlePanelHeadline"));
    aboutButton_ = Widget::create<Button>();
    aboutButton_->setText("About");
    aboutButton_->setStyle(Name("FirmwareUpdaterTitlePanelAbout"));
    aboutButton_->clicked.connect([this](const Weft::ButtonImpl::tSignalData&) { showAbout(); });
    aboutButton_->setKeyActivation(1); // Return presses it: the keyboard reaches every button
    titlePanel_->addChild(aboutButton_, Name("FirmwareUpdaterTitlePanelAbout"));
}

std::shared_ptr<Label> UpdateWizardMainWidget::addRevisionRow(Bar& revisions, const char* valueClass,
                                                              const char* captionClass, const char* caption) {
    auto row = makeBar(kLeftToRight);
    // No rule gives a row its height: it takes the height of its value field.
    row->setAutomaticBreadth(true);
    revisions.addChild(row, Name("FirmwareUpdaterFirmwarePanelRevisionsRow"));
    auto value = makeLabel("", valueClass);
    row->addChild(value, Name("Value"));
    auto label = makeLabel(caption, captionClass);
    // As wide as its text: a longer translation is never cut (the row has room to its right).
    label->setAutoSize(true);
    row->addChild(label, Name("Label"));
    return value;
}

void UpdateWizardMainWidget::buildBody() {
    bodyPanel_ = makeBar(kTopToBottom, "FirmwareUpdaterBodyPanel");
    addChild(bodyPanel_, Name("FirmwareUpdaterBodyPanel"));

    firmwarePanel_ = makeBar(kTopToBottom, "FirmwareUpdaterFirmwarePanel");
    bodyPanel_->addChild(firmwarePanel_, Name("FirmwareUpdaterFirmwarePanel"));
    auto firmwareBody = makeBar(kLeftToRight, "FirmwareUpdaterFirmwarePanelBody");
    firmwarePanel_->addChild(firmwareBody, Name("FirmwareUpdaterFirmwarePanelBody"));
    auto revisions = makeBar(kTopToBottom, "FirmwareUpdaterFirmwarePanelRevisions");
    firmwareBody->addChild(revisions, Name("FirmwareUpdaterFirmwarePanelRevisions"));
    carriedRevisionValue_ =
        addRevisionRow(*revisions, "FirmwareUpdaterNewestFirmwareRevisionValue",
                       "FirmwareUpdaterNewestFirmwareRevisionLabel", GP::tr("Updater Firmware"));
    installedRevisionValue_ =
        addRevisionRow(*revisions, "FirmwareUpdaterInstalledFirmwareRevisionValue",
                       "FirmwareUpdaterInstalledFirmwareRevisionLabel", GP::tr("Installed Firmware"));
    serialNumberValue_ = addRevisionRow(*revisions, "FirmwareUpdaterSerialNumberValue",
                                        "FirmwareUpdaterSerialNumberLabel", GP::tr("Serial Number"));
    deviceImage_ = makeBar(kTopToBottom, "FirmwareUpdaterFirmwarePanelDeviceImage");
    deviceImage_->setAttribute(Name("product"), productCode_);
    firmwareBody->addChild(deviceImage_, Name("FirmwareUpdaterFirmwarePanelDeviceImage"));
    deviceImageOverlay_ = makeLabel("");
    deviceImage_->addChild(deviceImageOverlay_, Name("FirmwareUpdaterFirmwarePanelDeviceImageOverlay"));

    infoPanel_ = makeBar(kLeftToRight, "Panel");
    bodyPanel_->addChild(infoPanel_, Name("FirmwareUpdaterInfoPanel"));
    infoIcon_ = makeLabel("");
    infoIcon_->setVisible(true);
    infoPanel_->addChild(infoIcon_, Name("FirmwareUpdaterInfoPanelIcon"));
    spinner_ = Widget::create<SpinningProgressWheel>();
    spinner_->setVisible(false);
    spinner_->setOrientation(kLeftToRight, Name("Panel"));
    infoPanel_->addChild(spinner_, Name("FirmwareUpdaterSpinningProgressWheel"));
    auto labelBar = Widget::create<Bar>();
    labelBar->setVisible(true);
    infoPanel_->addChild(labelBar, Name("FirmwareUpdaterInfoPanelLabelBar"));
    infoText_ = Widget::create<Weft::MultilineLabel>();
    infoText_->setAutomaticHeight(true);
    // The main widget places the message (centred, see arrange); its bar must not move it back each pass.
    infoText_->setExcludedFromLayout(true);
    labelBar->addChild(infoText_, Name("FirmwareUpdaterInfoPanelLabel"));

    buttonPanel_ = makeBar(kRightToLeft, "Panel");
    bodyPanel_->addChild(buttonPanel_, Name("FirmwareUpdaterButtonPanel"));
    actionButton_ = Widget::create<Button>();
    actionButton_->setText("?ACTION?");
    actionButton_->clicked.connect([this](const Weft::ButtonImpl::tSignalData&) { advance(); });
    actionButton_->setKeyActivation(1);
    buttonPanel_->addChild(actionButton_, Name("FirmwareUpdaterButtonAction"));
    quitButton_ = Widget::create<Button>();
    quitButton_->setText(GP::trc("button", "QUIT"));
    quitButton_->clicked.connect([this](const Weft::ButtonImpl::tSignalData&) { quitClicked(); });
    quitButton_->setKeyActivation(1);
    buttonPanel_->addChild(quitButton_, Name("FirmwareUpdaterButtonQuit"));
    copyButton_ = Widget::create<Button>();
    copyButton_->setText("COPY");
    copyButton_->clicked.connect([this](const Weft::ButtonImpl::tSignalData&) { copyLogPath(); });
    copyButton_->setKeyActivation(1);
    copyButton_->setVisible(false);
    buttonPanel_->addChild(copyButton_, Name("FirmwareUpdaterButtonCopy"));
    // In COPY's place, which never shows on the same screen: the choice among several units.
    unitButton_ = Widget::create<Button>();
    unitButton_->setText(GP::trc("button", "OTHER UNIT"));
    unitButton_->clicked.connect([this](const Weft::ButtonImpl::tSignalData&) { chooseNextUnit(); });
    unitButton_->setKeyActivation(1);
    unitButton_->setVisible(false);
    buttonPanel_->addChild(unitButton_, Name("FirmwareUpdaterButtonUnit"));
    // The same row, while no button is shown: the bar of the Updating screen.
    progressBar_ = Widget::create<WriteProgressBar>();
    progressBar_->setOrientation(kLeftToRight, Name("Panel"));
    progressBar_->setVisible(false);
    buttonPanel_->addChild(progressBar_, Name("FirmwareUpdaterProgressBar"));
    statusText_ = Widget::create<Weft::MultilineLabel>();
    statusText_->setVisible(false);
    buttonPanel_->addChild(statusText_, Name("FirmwareUpdaterStatusLabel"));
    // The line takes what the shown buttons or the bar leave of the row, from its left edge.
    buttonPanel_->setFlexibleChild(int32_t(buttonPanel_->children().size()) - 1);
}

void UpdateWizardMainWidget::buildOverlay() {
    overlay_ = Widget::create<Button>();
    overlay_->setText("");
    overlay_->setExcludedFromLayout(true);
    overlay_->setVisible(false);
    overlay_->clicked.connect([this](const Weft::ButtonImpl::tSignalData&) { hideAbout(); });
    addChild(overlay_, Name("FirmwareUpdaterOverlay"));

    // Nothing inside the overlay takes the pointer: a click anywhere on it closes it.
    overlayPanel_ = makeBar(kTopToBottom, "Panel");
    overlayPanel_->setEnabled(false);
    overlay_->addChild(overlayPanel_, Name("FirmwareUpdaterOverlayPanel"));
    aboutTitle_ = makeLabel(headline_);
    aboutTitle_->setEnabled(false);
    if (headline_.size() > kLongestRegularTitle) aboutTitle_->setAttribute(Name("titleLength"), "large");
    overlayPanel_->addChild(aboutTitle_, Name("FirmwareUpdaterAboutTitle"));
    aboutInfos_ = makeBar(kLeftToRight, "Panel");
    aboutInfos_->setEnabled(false);
    // No rule gives the version line a height: one line of its 11-pixel type, like the credit lines.
    aboutInfos_->setMinimumSize(0, kAboutLineHeight);
    overlayPanel_->addChild(aboutInfos_, Name("FirmwareUpdaterAboutInfos"));
    aboutVersion_ = makeLabel(updaterName_ + " " + version_);
    aboutVersion_->setEnabled(false);
    aboutInfos_->addChild(aboutVersion_, Name("FirmwareUpdaterAboutVersion"));
    aboutNotice_ = makeLabel(notice_);
    aboutNotice_->setEnabled(false);
    aboutInfos_->addChild(aboutNotice_, Name("FirmwareUpdaterAboutCopyright"));
    aboutFirmwareRevision_ = makeLabel("");
    aboutFirmwareRevision_->setEnabled(false);
    overlayPanel_->addChild(aboutFirmwareRevision_, Name("FirmwareUpdaterAboutFirmwareRevision"));
    auto contributors = makeBar(kTopToBottom, "Panel");
    overlayPanel_->addChild(contributors, Name("FirmwareUpdaterAboutContributors"));
    // The last line says how the overlay closes: nothing on it looks like a button.
    const std::string closeHint = GP::tr("Click anywhere or press Esc to close.");
    for (const std::string* line : std::initializer_list<const std::string*>{
             &credits1_, &credits2_, &credits3_, &credits4_, &credits5_, &closeHint}) {
        auto label = makeLabel(*line);
        label->setEnabled(false);
        contributors->addChild(label, Name("FirmwareUpdaterAboutContributorsLine"));
    }
}

std::vector<const Label*> UpdateWizardMainWidget::aboutTexts() const {
    std::vector<const Label*> lines;
    const auto add = [&](const Widget& w) {
        if (const auto* label = dynamic_cast<const Label*>(&w); label && !label->text().empty())
            lines.push_back(label);
    };
    for (const Widget* w :
         {static_cast<const Widget*>(aboutTitle_.get()), static_cast<const Widget*>(aboutVersion_.get()),
          static_cast<const Widget*>(aboutNotice_.get()),
          static_cast<const Widget*>(aboutFirmwareRevision_.get())})
        add(*w);
    for (const auto& bar : overlayPanel_->children())
        if (bar->getId() == Name("FirmwareUpdaterAboutContributors"))
            for (const auto& line : bar->children())
                add(*line);
    return lines;
}

void UpdateWizardMainWidget::showAbout() {
    // 1. The overlay covers the whole main widget.
    const int32_t w = width(), h = height();
    overlay_->setPosition(x(), y());
    overlay_->setSize(w, h);
    // 2. Its inner margins leave a 450 x 274 area in the middle.
    const int32_t left = (w - 450) / 2, top = (h - 274) / 2;
    overlay_->setMargins({left, top, w - left - 450, h - top - 274});
    // 3. Laid out again, then shown.
    layoutOverlay();
    overlay_->setVisible(true);
}

void UpdateWizardMainWidget::layoutOverlay() {
    // The panel sits at the top left of the overlay's area, inside its own outer margins; those are known
    // only once the panel has its style, so this runs again with every arrangement while the overlay shows.
    const Weft::Margins& o = overlayPanel_->outerMargins();
    overlayPanel_->setPosition(o.left, o.top);
}

void UpdateWizardMainWidget::hideAbout() {
    overlay_->setVisible(false);
}

namespace {
const Name kFit("fit");

// A text longer than its place holds (a long translation) takes the stylesheet's smaller type rather than
// being cut; a new text starts from the regular one again (fitNormally).
void fitSmaller(Weft::MultilineLabel& text, int32_t room) {
    const auto fit = text.attribute(kFit);
    const auto* word = std::get_if<std::string>(&fit);
    if ((word && *word == "small") || int32_t(text.lineCount()) * text.lineHeight() <= room) return;
    text.setAttribute(kFit, "small");
}
} // namespace

void UpdateWizardMainWidget::fitNormally(Weft::MultilineLabel& text) {
    text.setAttribute(kFit, "normal");
}

void UpdateWizardMainWidget::arrange() {
    Bar::arrange();
    if (overlay_->isOwnVisible()) layoutOverlay();
    fitSmaller(*infoText_, infoPanel_->height());
    // The log's path is elided to the width the line has now (it changes with the scale).
    if (!logLine_.empty()) showStatusLines();
    if (statusText_->isVisible()) fitSmaller(*statusText_, statusText_->height());
    if (infoText_->height() != 0)
        infoText_->setPosition(0, ((infoPanel_->height() - infoText_->height()) >> 1) -
                                      infoText_->margins().top);
}
