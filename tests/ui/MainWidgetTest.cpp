// The main widget in a window on the headless platform with the shipped stylesheet and pictures: the tree
// it builds, the sizes the stylesheet gives it, the About overlay, and each screen against a golden picture.
#include "gp/src/common/Translation.h"
#include "tests/ui/GoldenPicture.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/MessageBoxWindow.h"
#include "ui/SpinningProgressWheel.h"
#include "ui/UpdateWizardMainWidget.h"
#include "ui/WriteProgressBar.h"
#include "uia/Application.h"
#include "uia/InputEvents.h"
#include "uia/KeyCodes.h"
#include "uia/MessageQueue.h"
#include "uia/StandaloneWindow.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/ManagerContainer.h"
#include "weft/core/MultilineText.h"
#include "weft/core/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <libintl.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

// One line per widget: class, id, style class and the attributes set at construction, indented by depth.
std::string describe(const Weft::Widget& w, int depth = 0) {
    std::ostringstream out;
    out << std::string(size_t(depth) * 2, ' ') << w.getClass().str() << " #" << w.getId().str();
    if (!w.getStyle().str().empty()) out << " ." << w.getStyle().str();
    if (const auto* bar = dynamic_cast<const Weft::Bar*>(&w)) out << " o" << bar->orientation();
    if (!w.isOwnVisible()) out << " hidden";
    if (!w.isEnabled()) out << " disabled";
    for (const char* a : {"product", "titleLength"}) {
        const auto v = w.attribute(Weft::Name(a));
        if (const auto* s = std::get_if<std::string>(&v)) out << " [" << a << "=" << *s << "]";
    }
    out << "\n";
    for (const auto& c : w.children())
        out << describe(*c, depth + 1);
    return out.str();
}

TEST_F(MainWindow, BuildsTheTreeOfTheUpdater) {
    open();
    EXPECT_EQ(describe(*widget), R"(Bar #FirmwareUpdaterMainWidget .FirmwareUpdaterMainWidget o16
  Bar #FirmwareUpdaterTitlePanel .FirmwareUpdaterTitlePanel o4096
    Label #FirmwareUpdaterTitlePanelHeadline
    Button #FirmwareUpdaterTitlePanelAbout .FirmwareUpdaterTitlePanelAbout
  Bar #FirmwareUpdaterBodyPanel .FirmwareUpdaterBodyPanel o16
    Bar #FirmwareUpdaterFirmwarePanel .FirmwareUpdaterFirmwarePanel o16
      Bar #FirmwareUpdaterFirmwarePanelBody .FirmwareUpdaterFirmwarePanelBody o1
        Bar #FirmwareUpdaterFirmwarePanelRevisions .FirmwareUpdaterFirmwarePanelRevisions o16
          Bar #FirmwareUpdaterFirmwarePanelRevisionsRow o1
            Label #Value .FirmwareUpdaterNewestFirmwareRevisionValue
            Label #Label .FirmwareUpdaterNewestFirmwareRevisionLabel
          Bar #FirmwareUpdaterFirmwarePanelRevisionsRow o1
            Label #Value .FirmwareUpdaterInstalledFirmwareRevisionValue
            Label #Label .FirmwareUpdaterInstalledFirmwareRevisionLabel
          Bar #FirmwareUpdaterFirmwarePanelRevisionsRow o1
            Label #Value .FirmwareUpdaterSerialNumberValue
            Label #Label .FirmwareUpdaterSerialNumberLabel
        Bar #FirmwareUpdaterFirmwarePanelDeviceImage .FirmwareUpdaterFirmwarePanelDeviceImage o16 [product=Rivet]
          Label #FirmwareUpdaterFirmwarePanelDeviceImageOverlay
    Bar #FirmwareUpdaterInfoPanel .Panel o1
      Label #FirmwareUpdaterInfoPanelIcon
      Bar #FirmwareUpdaterSpinningProgressWheel .Panel o1 hidden
      Bar #FirmwareUpdaterInfoPanelLabelBar o16
        MultilineLabel #FirmwareUpdaterInfoPanelLabel
    Bar #FirmwareUpdaterButtonPanel .Panel o4096
      Button #FirmwareUpdaterButtonAction
      Button #FirmwareUpdaterButtonQuit
      Button #FirmwareUpdaterButtonCopy hidden
      Button #FirmwareUpdaterButtonUnit hidden
      Bar #FirmwareUpdaterProgressBar .Panel o1 hidden
        Bar #FirmwareUpdaterProgressBarFill o1
      MultilineLabel #FirmwareUpdaterStatusLabel hidden
  Button #FirmwareUpdaterOverlay hidden
    Bar #FirmwareUpdaterOverlayPanel .Panel o16 disabled
      Label #FirmwareUpdaterAboutTitle disabled
      Bar #FirmwareUpdaterAboutInfos .Panel o1 disabled
        Label #FirmwareUpdaterAboutVersion disabled
        Label #FirmwareUpdaterAboutCopyright disabled
      Label #FirmwareUpdaterAboutFirmwareRevision disabled
      Bar #FirmwareUpdaterAboutContributors .Panel o16 disabled
        Label #FirmwareUpdaterAboutContributorsLine disabled
        Label #FirmwareUpdaterAboutContributorsLine disabled
        Label #FirmwareUpdaterAboutContributorsLine disabled
        Label #FirmwareUpdaterAboutContributorsLine disabled
        Label #FirmwareUpdaterAboutContributorsLine disabled
        Label #FirmwareUpdaterAboutContributorsLine disabled
)");
    EXPECT_EQ(widget->aboutVersion().text(), "Taliska+ Updater 1.0.0 (R279)");
    EXPECT_EQ(widget->aboutTitle().text(), "TALISKA+ UPDATER");
    EXPECT_EQ(widget->aboutButton().text(), "About");
}

TEST_F(MainWindow, TheLongTitleTakesTheSmallerType) {
    for (const auto& [headline, large] :
         {std::pair{std::string(36, 'H'), false}, {std::string(37, 'H'), true}}) {
        FirmwareUpdaterSettings s = unit.settings();
        s.headline = headline;
        const auto w = Weft::Widget::create<UpdateWizardMainWidget>(s);
        const auto v = w->aboutTitle().attribute(Weft::Name("titleLength"));
        const auto* text = std::get_if<std::string>(&v);
        EXPECT_EQ(text != nullptr, large) << headline.size();
        if (text) {
            EXPECT_EQ(*text, "large");
        }
    }
}

TEST_F(MainWindow, LaysOutAsTheStylesheetSays) {
    open();
    const auto size = [](const Weft::Widget& w) { return std::pair{w.width(), w.height()}; };
    EXPECT_EQ(size(*widget), (std::pair{628, 336}));
    EXPECT_EQ(size(widget->firmwarePanel()), (std::pair{571, 92}));
    EXPECT_EQ(size(widget->infoPanel()), (std::pair{570, 71}));
    EXPECT_EQ(size(widget->buttonPanel()), (std::pair{571, 33}));
    EXPECT_EQ(widget->infoPanel().absolutePosition().y - widget->firmwarePanel().absolutePosition().y,
              92 + 18);
    // The message is centred in the info panel whatever its number of lines.
    for (const bool longMessage : {false, true}) {
        if (longMessage) {
            unit.find = {true};
            widget->advance(); // UpdateAvailable
            widget->advance(); // Updating
            unit.finish('b');  // BootFailed: a three-line message
            pump();
        }
        const Weft::MultilineLabel& text = widget->infoText();
        ASSERT_GT(text.height(), 0);
        EXPECT_EQ(text.y(), ((71 - text.height()) >> 1) - text.margins().top) << longMessage;
        EXPECT_EQ(text.lineCount() > 1, longMessage);
    }
}

TEST_F(MainWindow, AnIdleScreenPaintsNothingMore) {
    unit.find = {true};
    open();
    pump(); // settled
    const size_t presented = native->presentedSources.size();
    pump(1'000'000); // 25 ticks
    EXPECT_EQ(native->presentedSources.size(), presented) << "nothing moves, so nothing is painted";
}

TEST_F(MainWindow, TheAboutOverlayOpensOnTheLogoAndClosesOnAClick) {
    open();
    clickOn(widget->aboutButton());
    ASSERT_TRUE(widget->overlay().isOwnVisible());
    EXPECT_EQ(widget->overlay().margins(), (Weft::Margins{89, 31, 89, 31}));
    EXPECT_EQ(widget->overlay().width(), 628);
    EXPECT_EQ(widget->overlayPanel().absolutePosition(), (UIA::Point{89 + 16, 31 + 10}))
        << "its outer margins";
    EXPECT_GT(widget->aboutVersion().height(), 0);
    // A click on a text of the overlay reaches the overlay: everything inside it is disabled.
    clickOn(widget->aboutVersion());
    EXPECT_FALSE(widget->overlay().isOwnVisible());
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kConnect) << "nothing under the overlay was clicked";
}

// The window in the user's language: with LANGUAGE set (and a locale that is not "C", which would make glibc
// ignore it) every text of the window is the catalogue's; with the "C" locale it is English. Read from the
// widgets, not from pixels.
TEST_F(MainWindow, SpeaksTheUsersLanguage) {
    LanguageForTheTest restore;
    const struct {
        const char* language;
        const char* quit;
        const char* update;
        const char* message; // how the offer's message begins
        const char* row;
    } rows[] = {
        {"de", "BEENDEN", "UPDATE", "Für Ihr Taliska+ ist ein Firmware-Update verfügbar.",
         "Installierte Firmware"},
        {"fr", "QUITTER", "METTRE À JOUR", "Une mise à jour du firmware est disponible pour votre Taliska+.",
         "Firmware installé"},
        {"es", "SALIR", "ACTUALIZAR", "Hay una actualización de firmware disponible para su Taliska+.",
         "Firmware instalado"},
        {"it", "ESCI", "AGGIORNA", "È disponibile un aggiornamento del firmware per il tuo Taliska+.",
         "Firmware installato"},
        {"ja", "終了", "アップデート", "Taliska+用のファームウェアアップデートがあります。",
         "インストール済みファームウェア"},
        {"C", "QUIT", "UPDATE", "A firmware update is available for your Taliska+.", "Installed Firmware"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        restore.speak(row.language);
        TearDown();
        SetUp();
        unit = ScriptedUnit{};
        unit.find = {true};
        open();
        EXPECT_EQ(widget->quitButton().text(), row.quit);
        EXPECT_EQ(widget->actionButton().text(), row.update);
        EXPECT_EQ(widget->infoText().text().rfind(row.message, 0), 0u) << widget->infoText().text();
        bool rowFound = false;
        for (const auto& bar : widget->firmwarePanel().children().front()->children().front()->children())
            for (const auto& label : bar->children())
                if (const auto* l = dynamic_cast<const Weft::Label*>(label.get()))
                    rowFound = rowFound || l->text() == row.row;
        EXPECT_TRUE(rowFound) << row.row;
    }
}

TEST_F(MainWindow, AClickThroughTheUpdate) {
    unit.find = {true};
    open();
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kUpdateAvailable);
    clickOn(widget->actionButton());
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kUpdating);
    const uint32_t before = widget->spinner().tickCount();
    pump(400'000); // ten ticks of 40 ms
    EXPECT_EQ(widget->spinner().tickCount() - before, 10u) << "one wheel tick per window tick";
    unit.finish('w');
    pump();
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kSucceeded);
    EXPECT_EQ(widget->installedRevisionValue().text(), widget->carriedRevisionValue().text());
}

class MainWidgetPictures : public MainWindow {};

TEST_F(MainWidgetPictures, EachScreenLooksAsRecorded) {
    using W = UpdateWizardMainWidget;
    const auto none = [](W&, ScriptedUnit&) {};
    const std::vector<GoldenScreen> screens = {
        {"connect", [](ScriptedUnit&) {}, none},
        {"up-to-date",
         [](ScriptedUnit& u) {
             u.find = {true};
             u.updateNeeded = false, u.installed = "0.1.9";
         },
         none},
        {"update-available", [](ScriptedUnit& u) { u.find = {true}; }, none},
        {"updating", [](ScriptedUnit& u) { u.find = {true}; }, [](W& w, ScriptedUnit&) { w.advance(); }},
        {"boot-failed", [](ScriptedUnit& u) { u.find = {true}; },
         [](W& w, ScriptedUnit& u) {
             w.advance();
             u.finish('b');
         }},
        {"succeeded", [](ScriptedUnit& u) { u.find = {true}; },
         [](W& w, ScriptedUnit& u) {
             w.advance();
             u.finish('w');
         }},
        {"failed", [](ScriptedUnit& u) { u.find = {true}; },
         [](W& w, ScriptedUnit& u) {
             w.advance();
             u.finish('f');
         }},
        {"about", [](ScriptedUnit& u) { u.find = {true}; }, [](W& w, ScriptedUnit&) { w.showAbout(); }},
        {"logo-focused", [](ScriptedUnit& u) { u.find = {true}; },
         [](W& w, ScriptedUnit&) { w.focusButton(w.aboutButton()); }},
    };
    for (const GoldenScreen& s : screens) {
        SCOPED_TRACE(s.name);
        TearDown();
        SetUp();
        unit = ScriptedUnit{};
        s.script(unit);
        open();
        s.drive(*widget, unit);
        pump();
        EXPECT_EQ(compareWithGolden(window->backBuffer(), s.name), "");
    }
}

// The offer and the result in German and in Japanese, whose characters the built-in font lacks: they come
// from the system's Japanese face (fonts-ipafont-gothic) on the built-in font's baseline.
TEST_F(MainWidgetPictures, TheOfferAndTheResultInGermanAndJapanese) {
    LanguageForTheTest restore;
    for (const char* language : {"de", "ja"})
        for (const bool done : {false, true}) {
            const std::string name = std::string(done ? "succeeded." : "update-available.") + language;
            SCOPED_TRACE(name);
            restore.speak(language);
            TearDown();
            SetUp();
            unit = ScriptedUnit{};
            unit.find = {true};
            open();
            if (done) widget->advance(), unit.finish('w');
            pump();
            EXPECT_EQ(compareWithGolden(window->backBuffer(), name), "");
        }
}

// The Updating screen says where the update stands under its message: the phase in words with the share of
// the bytes sent, and in a phase that waits the seconds waited against its bound; the bar follows both. The
// Failed screen says what went wrong and names the support log, whose full path COPY puts on the clipboard.
TEST_F(MainWidgetPictures, WhereTheUpdateStandsAndWhatWentWrong) {
    using W = UpdateWizardMainWidget;
    const std::vector<GoldenScreen> moments = {
        {"updating-writing", nullptr, [](W&, ScriptedUnit& u) { u.progress("Writing the firmware", 42); }},
        {"updating-waiting", nullptr,
         [](W&, ScriptedUnit& u) { u.progress("Waiting for the unit to restart", -1, 30); }},
        {"failed-with-log", nullptr, [](W&, ScriptedUnit& u) { u.finish('n'); }},
    };
    for (const float scale : {2.0f, 1.0f}) // the last at scale 1, where COPY is clicked below
        for (const GoldenScreen& m : moments) {
            const std::string name = std::string(m.name) + (scale > 1 ? "@2x" : "");
            SCOPED_TRACE(name);
            TearDown();
            SetUp();
            unit = ScriptedUnit{};
            unit.find = {true};
            open(scale);
            widget->advance();
            m.drive(*widget, unit);
            pump();
            if (std::string(m.name) == "updating-waiting") {
                ui->backend.advance(12'000'000); // twelve seconds of the 30 waited
                pump();
                EXPECT_EQ(widget->statusText().text(),
                          "Waiting for the unit to restart: 12 s (at most 30 s)");
                EXPECT_EQ(widget->progressBar().permille(), 400);
            }
            EXPECT_EQ(compareWithGolden(window->backBuffer(), name), "");
        }
    // The log's whole path, not the name the line shows.
    ASSERT_EQ(widget->state(), UpdateWizardMainWidget::kFailed);
    ASSERT_TRUE(widget->copyButton().isOwnVisible());
    clickOn(widget->copyButton());
    EXPECT_EQ(ui->backend.clipboardText(), unit.logPath);
    EXPECT_EQ(widget->copyButton().text(), "COPIED");
}

} // namespace

// A message box over the window styles itself without touching the window's stylesheet: the window looks
// the same once the box is answered.
TEST_F(MainWindow, AMessageBoxLeavesTheWindowsLookAlone) {
    unit.find = {true};
    open();
    Platform::MessageBoxRequest question;
    question.caption = "TALISKA+ UPDATER";
    question.text = "Do you really want to quit ?";
    question.buttons = {{"Yes", 2}, {"No", 3}};
    question.defaultIndex = question.escapeIndex = 1;
    question.icon = Platform::MessageBoxIcon::Question;
    app->postToGuiThread([&] {
        Platform::Event escape(Kind::KeyDown);
        escape.window = ui->backend.lastWindow()->id();
        escape.scancode = SDL_SCANCODE_ESCAPE, escape.keycode = SDLK_ESCAPE;
        ui->backend.scriptEvent(escape);
    });
    EXPECT_EQ(MessageBoxWindow::present(question), 3);
    window->rootPane()->invalidateArea({0, 0, 628, 336});
    pump();
    EXPECT_EQ(compareWithGolden(window->backBuffer(), "update-available"), "");
}

// The window without a mouse: Tab and Shift-Tab move the focus through the visible buttons in reading order
// (the focus look goes with it), Return, keypad Enter and Space press the focused button, Escape closes
// the About overlay.
TEST_F(MainWindow, TheKeyboardReachesEveryButton) {
    unit.find = {true};
    open();
    const auto key = [&](int32_t keycode, int scancode, uint32_t modifiers = 0) {
        Platform::Event e(Kind::KeyDown);
        e.window = native->id(), e.keycode = keycode, e.scancode = scancode, e.modifiers = modifiers;
        ui->backend.scriptEvent(e);
        pump();
    };
    constexpr int32_t kTab = 9, kReturn = 13, kEscape = 27, kSpace = 32, kKeypadEnter = 0x4000'0058;
    constexpr int kTabCode = 43, kReturnCode = 40, kEscapeCode = 41, kSpaceCode = 44, kKeypadEnterCode = 88;
    const auto focusLook = [](const Weft::Button& b) {
        const auto v = b.attribute(Weft::Name("hasFocus"));
        const auto* s = std::get_if<std::string>(&v);
        return s && *s == "true";
    };
    ASSERT_EQ(widget->state(), UpdateWizardMainWidget::kUpdateAvailable);
    EXPECT_EQ(widget->focusedButton(), &widget->actionButton()) << "the screen's focus is the keyboard's";
    const struct {
        uint32_t modifiers;
        const Weft::Button* focused;
    } tabs[] = {
        {0, &widget->aboutButton()}, // from UPDATE round to the logo
        {0, &widget->quitButton()},
        {0, &widget->actionButton()},
        {Platform::kModShift, &widget->quitButton()}, // Shift-Tab goes back
        {Platform::kModShift, &widget->aboutButton()},
    };
    for (const auto& t : tabs) {
        key(kTab, kTabCode, t.modifiers);
        EXPECT_EQ(widget->focusedButton(), t.focused);
        EXPECT_TRUE(focusLook(*t.focused)) << "the focus look follows";
    }
    for (const auto& [open, close] : {std::pair{kReturn, kEscape}, std::pair{kSpace, kSpace}}) {
        key(open, open == kReturn ? kReturnCode : kSpaceCode); // on the logo: About
        EXPECT_TRUE(widget->overlay().isOwnVisible());
        key(close, close == kEscape ? kEscapeCode : kSpaceCode);
        EXPECT_FALSE(widget->overlay().isOwnVisible());
    }
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kUpdateAvailable);
    key(kTab, kTabCode);
    key(kTab, kTabCode);
    ASSERT_EQ(widget->focusedButton(), &widget->actionButton());
    key(kKeypadEnter, kKeypadEnterCode);
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kUpdating) << "keypad Enter pressed UPDATE";
    unit.finish('w');
    pump();
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kSucceeded);
    EXPECT_EQ(widget->focusedButton(), &widget->quitButton()) << "FINISH has the focus";
}

namespace {
// The pixels of a widget's area in the window's back buffer (scale 1).
std::vector<uint32_t> pixelsOf(const UIA::Picture& picture, const Weft::Widget& w) {
    std::vector<uint32_t> out;
    for (int32_t y = w.absolutePosition().y; y < w.absolutePosition().y + w.height(); ++y)
        for (int32_t x = w.absolutePosition().x; x < w.absolutePosition().x + w.width(); ++x)
            out.push_back(picture.row(y)[x]);
    return out;
}
} // namespace

// Every button the keyboard reaches shows that it has the focus: its area looks different with the focus
// and without it, on the offer (logo, QUIT, UPDATE) and on a failure (logo, COPY, QUIT).
TEST_F(MainWindow, EveryFocusableButtonShowsItsFocus) {
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "offer");
        TearDown();
        SetUp();
        unit = ScriptedUnit{};
        unit.find = {true};
        open();
        if (failed) widget->advance(), unit.finish('n');
        pump();
        std::vector<Weft::Button*> buttons = {&widget->aboutButton(), &widget->quitButton()};
        buttons.push_back(failed ? &widget->copyButton() : &widget->actionButton());
        for (Weft::Button* b : buttons) {
            SCOPED_TRACE(b->getId().str());
            Weft::Button* other = b == buttons[1] ? buttons[2] : buttons[1];
            widget->focusButton(*other);
            pump();
            const auto without = pixelsOf(window->backBuffer(), *b);
            widget->focusButton(*b);
            pump();
            ASSERT_EQ(widget->focusedButton(), b);
            EXPECT_NE(pixelsOf(window->backBuffer(), *b), without);
        }
    }
}

// With several units connected the offer says which one the window works on, and OTHER UNIT takes the next
// (after the last the first) by mouse, by keyboard and by a screen reader's action; the rows show the unit
// taken. While an update runs there is no choice to make: the button is gone and a choice is refused.
TEST_F(MainWindow, SeveralUnitsAreChosenInTheWindow) {
    unit.units = {{"SN0001", "1-1", "0.1.8", false}, {"SN0002", "1-2.4", "0.1.9", false}};
    open();
    ASSERT_EQ(widget->state(), UpdateWizardMainWidget::kUpdateAvailable);
    ASSERT_TRUE(widget->unitButton().isVisible());
    EXPECT_EQ(widget->statusText().text(), "Unit 1 of 2: SN0001\nport 1-1, firmware 0.1.8");

    clickOn(widget->unitButton());
    EXPECT_EQ(unit.chosen, 1u);
    EXPECT_EQ(widget->serialNumberValue().text(), "SN0002");
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kUpToDate) << "SN0002 has the carried firmware";
    EXPECT_EQ(widget->statusText().text(), "Unit 2 of 2: SN0002\nport 1-2.4, firmware 0.1.9");
    EXPECT_EQ(widget->focusedButton(), &widget->unitButton());

    // The keyboard: the focus stayed on the button, Return takes the next, which is the first again.
    UIA::KeyEventData ret{UIA::kKeyReturn, 0, true};
    widget->sendEvent(UIA::kEventKeyDown, &ret);
    pump();
    EXPECT_EQ(widget->serialNumberValue().text(), "SN0001");
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kUpdateAvailable);

    // A screen reader's action on the button.
    widget->press(widget->unitButton());
    pump();
    EXPECT_EQ(widget->serialNumberValue().text(), "SN0002");
    widget->press(widget->unitButton());
    pump();

    widget->advance(); // UPDATE on SN0001
    pump();
    EXPECT_FALSE(widget->unitButton().isVisible()) << "no choice to make while the update runs";
    unit.finish('w');
    pump();
    EXPECT_EQ(widget->serialNumberValue().text(), "SN0001");
}

// The unit OTHER UNIT takes was unplugged meanwhile: the window takes whichever unit is connected, first in
// port order, and offers it; with none connected it asks for one, and RESCAN takes the next that comes.
TEST_F(MainWindow, AChosenUnitThatIsGoneGivesWayToOneThatIsThere) {
    unit.units = {{"SN0001", "1-1", "0.1.8", false}, {"SN0002", "1-2.4", "0.1.9", false}};
    open();
    ASSERT_EQ(widget->serialNumberValue().text(), "SN0001");
    unit.gone = {"SN0002"};
    widget->press(widget->unitButton());
    pump();
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kUpdateAvailable);
    EXPECT_EQ(widget->serialNumberValue().text(), "SN0001");

    unit.gone = {"SN0001", "SN0002"};
    unit.chosen = 0;
    widget->press(widget->unitButton()); // to SN0002, gone, and no other there
    pump();
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kConnect);
    EXPECT_EQ(widget->serialNumberValue().text(), "-");
    unit.gone = {"SN0001"};
    widget->advance(); // RESCAN
    pump();
    EXPECT_EQ(widget->state(), UpdateWizardMainWidget::kUpToDate);
    EXPECT_EQ(widget->serialNumberValue().text(), "SN0002");
}
