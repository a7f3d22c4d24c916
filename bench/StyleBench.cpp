// The style lookups of one frame of the updater's window (about 40 elements, the properties each reads while
// painting, with a warm candidate cache), and the merge of a stylesheet at the size limit.
#include "gp/src/common/ResourceModule.h"
#include "weft/core/ManagerContainer.h"
#include "weft/style/StyleManager.h"
#include "weft/style/StyleParser2.h"

#include <benchmark/benchmark.h>

#include <deque>

namespace {

// Each element's type, id, class and parent come from its constructor. attribute answers only the
// names "step" and "state", with fixed values, and every other name gets an empty value. states
// always reports enabled alone. styleManager returns null, so this benchmark calls lookup on the
// manager directly.
struct Element : Weft::StyledElement {
    Element(std::string t, std::string i, std::string c, const Element* p)
        : type(std::move(t)), id(std::move(i)), cls(std::move(c)), parent(p) {}
    const std::string& typeName() const override { return type; }
    const std::string& elementId() const override { return id; }
    const std::string& styleClass() const override { return cls; }
    // The name is compared as a string on every call, so that cost is part of each lookup measured
    // below.
    AttributeValue attribute(const Weft::Name& n) const override {
        if (n.str() == "step") return std::string("S3");
        if (n.str() == "state") return std::string("success");
        return {};
    }
    uint32_t states() const override { return kStateEnabled; }
    const StyledElement* parentElement() const override { return parent; }
    Weft::StyleManager* styleManager() const override { return nullptr; }
    std::string type, id, cls;
    const Element* parent;
};

void BM_StyleLookupsOfOneFrame(benchmark::State& state) {
    Weft::ManagerContainer container(GP::ResourceModule::executable(), {"/nonexistent", "/nonexistent"});
    Weft::StyleManager& m = container.defaultStyleManager();
    // Without the stylesheet the lookups would run against no rules, so the benchmark skips
    // instead of reporting a meaningless time.
    if (!m.loadStylesheet("FirmwareUpdaterStyles.txt")) {
        state.SkipWithError("no stylesheet");
        return;
    }
    // A deque is used because emplace_back never moves the elements already stored. The pointers
    // returned by add, and kept as parents, stay valid; a vector could move them when it grows.
    std::deque<Element> tree;
    const auto add = [&](const char* type, const char* id, const char* cls,
                         const Element* parent) -> const Element* {
        tree.emplace_back(type, id, cls, parent);
        return &tree.back();
    };
    const Element* main =
        add("UpdateWizardMainWidget", "FirmwareUpdaterMainWidget", "FirmwareUpdaterMainWidget", nullptr);
    const Element* title = add("Bar", "FirmwareUpdaterTitlePanel", "", main);
    add("Button", "FirmwareUpdaterTitlePanelAbout", "", title);
    add("Label", "FirmwareUpdaterTitlePanelHeadline", "", title);
    const Element* body = add("Bar", "FirmwareUpdaterBodyPanel", "", main);
    const Element* firmware = add("Bar", "FirmwareUpdaterFirmwarePanel", "", body);
    const Element* fbody = add("Bar", "FirmwareUpdaterFirmwarePanelBody", "", firmware);
    const Element* revisions = add("Bar", "FirmwareUpdaterFirmwarePanelRevisions", "", fbody);
    // Each of the three rows gets a row bar and two labels whose class is built from the row's
    // name. "Installed" gives FirmwareUpdaterInstalledFirmwareRevisionLabel and ...Value, and
    // "SerialNumber" gives FirmwareUpdaterSerialNumberLabel and ...Value. The temporary's c_str
    // lives until the end of the full expression, and the Element constructor copies it into its
    // own string before then.
    for (const char* row : {"Newest", "Installed", "SerialNumber"}) {
        const Element* r = add("Bar", "FirmwareUpdaterFirmwarePanelRevisionsRow", "", revisions);
        add("Label", "",
            (std::string("FirmwareUpdater") + row +
             (std::string(row) == "SerialNumber" ? "Label" : "FirmwareRevisionLabel"))
                .c_str(),
            r);
        add("Label", "",
            (std::string("FirmwareUpdater") + row +
             (std::string(row) == "SerialNumber" ? "Value" : "FirmwareRevisionValue"))
                .c_str(),
            r);
    }
    const Element* device = add("Bar", "FirmwareUpdaterFirmwarePanelDeviceImage", "", fbody);
    add("Label", "FirmwareUpdaterFirmwarePanelDeviceImageOverlay", "", device);
    const Element* info = add("Bar", "FirmwareUpdaterInfoPanel", "", body);
    add("Label", "FirmwareUpdaterInfoPanelIcon", "", info);
    add("Bar", "FirmwareUpdaterSpinningProgressWheel", "", info);
    const Element* labelBar = add("Bar", "FirmwareUpdaterInfoPanelLabelBar", "", info);
    add("MultilineLabel", "FirmwareUpdaterInfoPanelLabel", "", labelBar);
    const Element* buttons = add("Bar", "FirmwareUpdaterButtonPanel", "", body);
    add("Button", "FirmwareUpdaterButtonAction", "", buttons);
    add("Button", "FirmwareUpdaterButtonQuit", "", buttons);
    const Element* overlay = add("Button", "FirmwareUpdaterOverlay", "", main);
    const Element* panel = add("Bar", "FirmwareUpdaterOverlayPanel", "", overlay);
    for (const char* id : {"FirmwareUpdaterAboutTitle", "FirmwareUpdaterAboutCopyright",
                           "FirmwareUpdaterAboutVersion", "FirmwareUpdaterAboutFirmwareRevision"})
        add("Label", id, "", panel);
    const Element* contributors = add("Bar", "FirmwareUpdaterAboutContributors", "", panel);
    for (int i = 0; i < 5; ++i)
        add("Label", "FirmwareUpdaterAboutContributorsLine", "", contributors);
    // The named elements above come to 39: 8 before the rows, 9 in the rows and 22 after. So
    // exactly one unnamed Label is added under labelBar to reach 40.
    while (tree.size() < 40)
        add("Label", "", "", labelBar);

    // There are 14 properties, so one frame is 40 × 14 = 560 lookups, the number reported in the
    // "lookups" counter.
    const std::vector<Weft::Name> properties = {"background-color",
                                                "foreground-color",
                                                "background-border-color",
                                                "dye-color",
                                                "font",
                                                "horizontal-alignment",
                                                "vertical-alignment",
                                                "picture",
                                                "animation-index",
                                                "dye-mask-picture",
                                                "dye-mask-animation-index",
                                                "picture-displacement",
                                                "text-displacement",
                                                "picture-includes-margin"};
    // found sums the non-null results over every frame and goes to DoNotOptimize, so the lookups
    // cannot be dropped as unused.
    uint32_t found = 0;
    const auto frame = [&] {
        for (const Element& e : tree)
            for (const Weft::Name& p : properties)
                found += m.lookup(e, p) != nullptr;
    };
    frame(); // warm the cache
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(found);
    }
    state.counters["lookups"] = double(tree.size() * properties.size());
}
BENCHMARK(BM_StyleLookupsOfOneFrame)->Unit(benchmark::kMicrosecond);

// Merging a stylesheet at the size limit (4 MB) whose rules all set the same property, the worst case for
// keeping each property's entries in specificity order: parsing once, merging per iteration.
void BM_MergeOfAFourMegabyteSheet(benchmark::State& state) {
    // The selectors rotate with i % 3. For example, i = 0 gives "Label#id0 { width: 0px }", i = 1
    // gives "Bar.class1 { width: 1px }" and i = 2 gives "Button { width: 2px }". Each rule is far
    // shorter than 64 bytes, so stopping at kMaxSheetBytes - 64 keeps the sheet under the limit.
    std::string sheet;
    for (int i = 0; sheet.size() < Weft::StyleParser2::kMaxSheetBytes - 64; ++i)
        sheet += (i % 3 == 0   ? "Label#id" + std::to_string(i)
                  : i % 3 == 1 ? "Bar.class" + std::to_string(i)
                               : "Button") +
                 std::string(" { width: ") + std::to_string(i % 500) + "px }\n";
    // The parse happens once, outside the timed loop, and a sheet it refuses skips the benchmark.
    Weft::StyleParser2 parser;
    if (!parser.processString(sheet, "big.txt")) {
        state.SkipWithError("the sheet did not parse");
        return;
    }
    Weft::StyleManager manager;
    // Each iteration merges the same parsed rules into the same manager, so only the merge is
    // timed.
    for (auto _ : state)
        manager.merge(parser.rules());
    state.counters["rules"] = double(parser.rules().size());
    state.counters["bytes"] = double(sheet.size());
}
BENCHMARK(BM_MergeOfAFourMegabyteSheet)->Unit(benchmark::kMillisecond);

} // namespace
