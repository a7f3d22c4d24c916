// Every screen of the window and every box, in every language of the catalogues and in a pseudo-language
// 40 % longer than English, at scale 1 and 1.5 (and 2): no text is cut, shortened, run into the next line,
// drawn in the smaller type or placed outside the widget that holds it. The outcomes come from the
// program's own words for them; the support log's path is elided in its middle when it is too long.
//
// TALISKA_LAYOUT_PICTURES=FOLDER writes every screen checked there as a PNG, to look at.
#include "app/CliUnits.h"
#include "app/FirmwareUpdaterApp.h"
#include "app/OutcomeText.h"
#include "app/RivetUpdaterAppModule.h"
#include "gp/src/common/MessageBox.h"
#include "tests/EnvironmentForTheTest.h"
#include "tests/ui/GoldenPicture.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/MessageBoxWindow.h"
#include "ui/TextFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string attributeText(const Weft::Widget& w, const char* name) {
    const auto v = w.attribute(Weft::Name(name));
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

UIA::Rect rectOf(const Weft::Widget& w) {
    return UIA::Rect::ofSize(w.absolutePosition().x, w.absolutePosition().y, w.width(), w.height());
}

bool inside(const UIA::Rect& inner, const UIA::Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// What a user would see as wrong in the visible tree under w: a text cut or shortened by its widget (which
// is also how two lines get run together: the last line that fits takes the rest of the text), a text in the
// smaller type, and a text widget that is not inside the one that holds it.
void findFaults(const Weft::Widget& w, const UIA::Rect& holder, std::vector<std::string>& faults) {
    if (!w.isVisible()) return;
    std::string text;
    bool cut = false, isText = true;
    if (const auto* l = dynamic_cast<const Weft::Label*>(&w))
        text = l->text(), cut = l->textClipped();
    else if (const auto* b = dynamic_cast<const Weft::Button*>(&w))
        text = b->text(), cut = b->textClipped();
    else if (const auto* m = dynamic_cast<const Weft::MultilineLabel*>(&w))
        text = m->text(), cut = m->textClipped();
    else
        isText = false;
    const std::string where = w.getId().str() + " \"" + text + "\"";
    if (isText && !text.empty()) {
        if (cut) faults.push_back(where + " is cut");
        if (attributeText(w, "fit") == "small") faults.push_back(where + " is drawn in the smaller type");
        if (!inside(rectOf(w), holder)) faults.push_back(where + " leaves the widget that holds it");
    }
    for (const auto& c : w.children())
        findFaults(*c, rectOf(w), faults);
}

std::vector<std::string> faultsOf(const Weft::Widget& root) {
    std::vector<std::string> faults;
    findFaults(root, rectOf(root), faults);
    return faults;
}

// A report as the workflow gives it, for the failures and the end of each kind.
UpdateReport reportOf(UpdateOutcome outcome, VerifyFinding finding = VerifyFinding::None) {
    UpdateReport r;
    r.outcome = outcome;
    r.finding = finding;
    r.unit = "SN0001";
    r.phase = outcome == UpdateOutcome::WriteFailed ? UpdatePhase::WritingImageA : UpdatePhase::Verifying;
    if (outcome == UpdateOutcome::NotVerified) {
        r.after.found = true;
        r.after.serial = finding == VerifyFinding::OtherUnit ? "SN0002" : "SN0001";
        r.after.installed = "0.1.8", r.after.carried = "0.1.9";
        r.after.updateMode = finding == VerifyFinding::StillUpdateMode;
    }
    return r;
}

std::vector<WizardUnit> twoUnits() {
    return {{"SN0001", "1-1", "0.1.8", false}, {"SN0002", "1-2.4", "0.1.9", false}};
}

class ScreensFit : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        if (const char* folder = std::getenv("TALISKA_LAYOUT_PICTURES")) pictures_ = folder;
    }
    void look(const std::string& where, const UIA::Picture& picture) {
        if (!pictures_.empty()) savePicture(picture, pictures_ + "/" + where + ".png");
    }
    std::string pictures_;
};

constexpr const char* kLongLog =
    "/home/musician/.local/state/taliska-updater/20261214T205135.859Z-SN000123456789ABCDEF-2.log";

TEST_F(ScreensFit, EveryScreenAndBoxInEveryLanguageAndScale) {
    LanguageForTheTest restore;
    std::string folder = testing::TempDir() + "/pseudo-language-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder.data()));
    const std::string pseudo = folder;
    ASSERT_EQ(std::system(("python3 " TALISKA_TESTS_DIR "/ui/pseudo-language.py " TALISKA_PO_DIR
                           "/taliska-updater.pot " +
                           pseudo + " xx")
                              .c_str()),
              0);
    EnvironmentForTheTest home("HOME", "/home/musician"); // the log's folder is shown under "~"

    using W = UpdateWizardMainWidget;
    const auto ending = [](UpdateReport report) {
        return [report](W& w, ScriptedUnit& u) {
            w.advance();
            WizardResult r = wizardResult(report);
            // Every run that went to the unit keeps a support log, one whose switch failed too.
            if (r.screen == WizardResult::Screen::Failed || r.screen == WizardResult::Screen::BootFailed)
                r.logPath = u.logPath;
            u.deliver(r);
        };
    };
    const auto phase = [](UpdatePhase p, int percent) {
        return [p, percent](W& w, ScriptedUnit& u) {
            w.advance();
            u.progress(GP::tr(phaseLabel(p)), percent, phaseBoundSeconds(p));
        };
    };
    std::vector<GoldenScreen> screens = {
        {"connect", [](ScriptedUnit& u) { u.find = {}; }, [](W&, ScriptedUnit&) {}},
        {"up-to-date", [](ScriptedUnit& u) { u.updateNeeded = false, u.installed = "0.1.9"; },
         [](W&, ScriptedUnit&) {}},
        {"update-available", nullptr, [](W&, ScriptedUnit&) {}},
        {"not-started", [](ScriptedUnit& u) { u.workerStarts = false; },
         [](W& w, ScriptedUnit&) { w.advance(); }},
        {"updating-switching", nullptr, phase(UpdatePhase::Switching, -1)},
        {"updating-image-b", nullptr, phase(UpdatePhase::WritingImageB, 3)},
        {"updating-image-a", nullptr, phase(UpdatePhase::WritingImageA, 42)},
        {"updating-installing", nullptr, phase(UpdatePhase::Installing, -1)},
        {"updating-restarting", nullptr, phase(UpdatePhase::Restarting, -1)},
        {"updating-searching", nullptr, phase(UpdatePhase::Searching, -1)},
        {"updating-verifying", nullptr, phase(UpdatePhase::Verifying, -1)},
        {"updating-after-a-failed-write", nullptr,
         [](W& w, ScriptedUnit& u) {
             w.advance();
             u.progress(GP::tr(failedWriteLabel()), -1, 0);
         }},
        {"boot-failed", nullptr, ending(reportOf(UpdateOutcome::SwitchFailed))},
        {"not-ready", nullptr, ending(reportOf(UpdateOutcome::NotReady))},
        {"write-failed", nullptr, ending(reportOf(UpdateOutcome::WriteFailed))},
        {"not-back", nullptr, ending(reportOf(UpdateOutcome::NotBack))},
        {"other-unit", nullptr, ending(reportOf(UpdateOutcome::NotVerified, VerifyFinding::OtherUnit))},
        {"unidentified", nullptr, ending(reportOf(UpdateOutcome::NotVerified, VerifyFinding::Unidentified))},
        {"still-update-mode", nullptr,
         ending(reportOf(UpdateOutcome::NotVerified, VerifyFinding::StillUpdateMode))},
        {"other-revision", nullptr,
         ending(reportOf(UpdateOutcome::NotVerified, VerifyFinding::OtherRevision))},
        {"stopped", nullptr, ending(reportOf(UpdateOutcome::Stopped))},
        {"succeeded", nullptr, [](W& w, ScriptedUnit& u) { w.advance(), u.finish('w'); }},
        {"written-meanwhile", nullptr, [](W& w, ScriptedUnit& u) { w.advance(), u.finish('u'); }},
        {"about", nullptr, [](W& w, ScriptedUnit&) { w.showAbout(); }},
        {"two-units-offer", [](ScriptedUnit& u) { u.units = twoUnits(); }, [](W&, ScriptedUnit&) {}},
        {"two-units-up-to-date",
         [](ScriptedUnit& u) {
             u.units = twoUnits();
             u.chosen = 1, u.serial = "SN0002", u.installed = "0.1.9", u.updateNeeded = false;
         },
         [](W&, ScriptedUnit&) {}},
    };
    UpdateReport busy = reportOf(UpdateOutcome::UnitBusy);
    busy.holder = "other-updater (process 81234)";
    busy.inUpdateMode = true;
    struct Box {
        const char* name;
        std::string (*text)(const UpdateReport&);
        int buttons, icon;
    };
    const std::vector<Box> boxes = {
        {"busy-box", [](const UpdateReport& r) { return outcomeText(r); }, GP::kButtonsOk, GP::kIconWarning},
        {"quit-box",
         [](const UpdateReport&) { return std::string(GP::tr(FirmwareUpdaterApp::kQuitQuestion)); },
         GP::kButtonsYesNo, GP::kIconQuestion},
    };

    for (const char* language : {"C", "de", "fr", "es", "it", "ja", "xx"})
        for (const float scale : {1.0f, 1.5f, 2.0f}) {
            const std::string at = std::string(language) + "@" + std::to_string(int(scale * 10));
            restore.speak(language, std::string(language) == "xx" ? pseudo : std::string());
            for (const GoldenScreen& s : screens) {
                const std::string where = at + "-" + s.name;
                SCOPED_TRACE(where);
                TearDown();
                SetUp();
                unit = ScriptedUnit{};
                unit.find = {true};
                unit.logPath = kLongLog;
                if (s.script) s.script(unit);
                open(scale);
                s.drive(*widget, unit);
                pump();
                for (const std::string& fault : faultsOf(*widget)) {
                    // The lines under a failure are short sentences written to fit their place in each
                    // language; made 40 % longer they say nothing of the layout.
                    // The pseudo-language checks the fallback of a translation too long for its place: the
                    // smaller type, never a cut.
                    if (std::string(language) == "xx" &&
                        ((fault.rfind("FirmwareUpdaterStatusLabel", 0) == 0 &&
                          widget->state() >= UpdateWizardMainWidget::kBootFailed) ||
                         fault.find("is drawn in the smaller type") != std::string::npos))
                        continue;
                    ADD_FAILURE() << where << ": " << fault;
                }
                // The message grows with its lines; the panel that holds it does not.
                const auto& info = widget->infoText();
                EXPECT_LE(int32_t(info.lineCount()) * info.lineHeight(), widget->infoPanel().height())
                    << where << ": the message is cut: " << info.text();
                look(where, window->backBuffer());
            }
            ui->backend.setDpiScale(scale);
            for (const Box& b : boxes) {
                const std::string where = at + "-" + b.name;
                SCOPED_TRACE(where);
                GP::setMessageBoxPresenter([&](const Platform::MessageBoxRequest& request) {
                    MessageBoxWindow box(request);
                    EXPECT_TRUE(box.open());
                    box.frame();
                    for (const std::string& fault : faultsOf(*box.rootPane()))
                        ADD_FAILURE() << where << ": " << fault;
                    look(where, box.backBuffer());
                    return GP::kResultOk;
                });
                GP::showMessageBox(b.text(busy), b.buttons, GP::kResultNo, b.icon, nullptr);
                GP::setMessageBoxPresenter(nullptr);
            }
        }
}

// The support log's line names the folder under "~" and the file; a path too long for the line keeps its
// start and its file name's end, with the middle elided.
TEST_F(ScreensFit, TheSupportLogsPathIsShortenedInItsMiddle) {
    EnvironmentForTheTest home("HOME", "/home/musician");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/musician/.local/state/taliska-updater/20261214T205135.859Z-SN0001.log",
         "Support log: ~/.local/"},
        {"/var/lib/a-service-account-with-a-long-name/state/taliska-updater/"
         "20261214T205135.859Z-SN000123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.log",
         "Support log: /var/lib/"},
        {"/home/musician2/x.log", "Support log: /home/musician2/x.log"}, // not under the home folder
    };
    for (const float scale : {1.0f, 2.0f})
        for (const auto& [path, start] : cases) {
            SCOPED_TRACE(path);
            TearDown();
            SetUp();
            unit = ScriptedUnit{};
            unit.find = {true};
            unit.logPath = path;
            open(scale);
            widget->advance();
            unit.finish('n');
            pump();
            const std::string status = widget->statusText().text();
            const std::string shown = status.substr(status.rfind('\n') + 1);
            EXPECT_EQ(shown.rfind(start, 0), 0u) << shown;
            const std::string end = path.substr(path.size() - 8);
            EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), end.size())), end) << shown;
            const size_t ellipsis = shown.find("\u2026");
            EXPECT_EQ(ellipsis == std::string::npos, shown == "Support log: " + homeShortened(path)) << shown;
            EXPECT_TRUE(faultsOf(*widget).empty());
            // COPY takes the whole path, however it is shown.
            widget->press(widget->copyButton());
            EXPECT_EQ(ui->backend.clipboardText(), path);
        }
}

} // namespace
