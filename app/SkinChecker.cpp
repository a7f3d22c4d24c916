#include "app/SkinChecker.h"

#include "platform/OwnFile.h"
#include "uia/Font.h"
#include "weft/core/ManagerContainer.h"
#include "weft/style/StyleParser2.h"

#include <filesystem>
#include <fmt/format.h>
#include <set>

namespace {
constexpr const char* kSheet = "FirmwareUpdaterStyles.txt";
constexpr const char* kMessageBoxSheet = "MessageBoxStyles.txt";

// The problem of a skin file the resource manager would not open: missing, or there but not a regular file
// or past its kind's limit.
std::string refusal(const std::filesystem::path& path, Weft::ResourceKind kind, const char* what,
                    const std::string& name) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status)) {
        if (!std::filesystem::is_regular_file(status))
            return fmt::format("{} {} is not a regular file", what, name);
        const uint64_t size = std::filesystem::file_size(path, ec);
        if (!ec && size > Weft::ManagerContainer::maxSkinFileBytes(kind))
            return fmt::format("{} {} is larger than {} bytes", what, name,
                               Weft::ManagerContainer::maxSkinFileBytes(kind));
    }
    return fmt::format("missing {} {}", what, name);
}
} // namespace

namespace {
// One stylesheet of the skin and the pictures and fonts its rules name; a missing sheet is a problem only
// when it is required.
void checkSheet(Weft::ManagerContainer& container, const std::filesystem::path& root,
                const std::string& sheet, bool required, std::vector<std::string>& problems) {
    namespace fs = std::filesystem;
    const std::string sheetPath = (root / "stylesheets" / sheet).string();
    std::error_code ec;
    if (!required && !fs::exists(sheetPath, ec)) return;
    const auto where = [&](const std::string& name) {
        return name == sheet ? sheetPath : (root / "stylesheets" / name).string();
    };
    auto stream = container.stylesheetStream(sheet);
    Weft::StyleParser2 parser(&container);
    bool parsed = false;
    if (!stream)
        problems.push_back(
            fmt::format("{}:0: {}", sheetPath, refusal(sheetPath, Weft::kStylesheets, "stylesheet", sheet)));
    else
        parsed = parser.processStream(*stream, sheet);
    for (const auto& e : parser.errors())
        problems.push_back(fmt::format("{}:{}: {}", where(e.sheet), e.line, e.message));
    if (stream && !parsed && parser.errors().empty())
        problems.push_back(fmt::format("{}:0: the stylesheet could not be parsed", sheetPath));
    // Pictures and fonts the rules name, each checked once.
    std::set<std::string> pictures, fonts;
    for (const Weft::StyleRule& rule : parser.rules()) {
        for (const auto& d : rule.declarations) {
            const auto* name = std::get_if<std::string>(&d.value.value);
            if (!name || d.value.unit != Weft::Property::kUrl) continue;
            const std::string& property = d.name.str();
            if ((property == "image" || property == "dye-mask") && pictures.insert(*name).second) {
                for (const float factor : {1.0f, 2.0f}) {
                    const std::string file =
                        factor == 1.0f ? *name : Weft::ManagerContainer::scaledName(*name);
                    auto picture = container.getResourceStream(file, Weft::kPictures, false);
                    if (!picture) {
                        // A missing "@2x" variant is fine: the 1.0 picture is enlarged.
                        if (factor == 1.0f)
                            problems.push_back(fmt::format(
                                "{}:{}: {}", sheetPath, rule.line,
                                refusal(root / "pictures" / file, Weft::kPictures, "picture", file)));
                        continue;
                    }
                    UIA::Picture decoded;
                    if (!decoded.load(*picture, true))
                        problems.push_back(
                            fmt::format("{}:{}: picture {} cannot be decoded", sheetPath, rule.line, file));
                }
            } else if (property == "font-name" && fonts.insert(*name).second) {
                auto font = container.getResourceStream(*name, Weft::kFonts, false);
                UIA::FontDescription description;
                description.name = "check:" + *name; // its own typeface key: nothing cached stands in for it
                if (!font)
                    problems.push_back(
                        fmt::format("{}:{}: {}", sheetPath, rule.line,
                                    refusal(root / "fonts" / *name, Weft::kFonts, "font", *name)));
                else if (!UIA::Font(*font, description).hasRenderCache())
                    problems.push_back(
                        fmt::format("{}:{}: font {} cannot be used", sheetPath, rule.line, *name));
            }
        }
    }
    if (parsed) {
        // The merge's own diagnostics (values of the wrong type), with the file and line of their rule.
        Weft::StyleManager manager(&container);
        manager.merge(parser.rules());
        for (const auto& d : manager.mergeDiagnostics())
            problems.push_back(fmt::format("{}:{}: {}", where(d.sheet), d.line, d.message));
    }
}
} // namespace

std::vector<std::string> checkSkin(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> problems;
    const fs::path root = fs::absolute(Platform::pathFromUtf8(folder));
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return {fmt::format("{}: not a folder", folder)};

    Weft::ManagerContainer container(GP::ResourceModule::executable(), {root, root});
    container.setSourceMode(Weft::ManagerContainer::kSkinFolder, root);
    checkSheet(container, root, kSheet, true, problems);
    // The message boxes' sheet is the skin's only when it brings one.
    checkSheet(container, root, kMessageBoxSheet, false, problems);
    return problems;
}
