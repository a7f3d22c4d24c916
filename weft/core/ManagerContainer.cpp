/*
 * Finds and caches a program's pictures, stylesheets and fonts, reading them either from a "skin"
 * folder on disk or from the resources linked into the executable. decideSource picks the source
 * once, on first use, and getResourceStream then routes each request to openSkinFile or
 * getStreamFromGPResources. Fonts and pictures are cached only when loading succeeds. A skin file
 * that is unreadable falls back to the built-in resource of the same name, and each skin problem
 * is reported once. Skin search and markers take effect only if set before the first resource
 * request, unless setSourceMode overrides the choice.
 */
#include "weft/core/ManagerContainer.h"
#include "weft/style/StyleParser2.h"

#include "gp/src/common/DebugOutput.h"
#include "gp/src/common/FileStream.h"
#include "gp/src/common/ResourceStream.h"
#include "gp/src/common/Utf.h"
#include "platform/ExecutablePath.h"
#include "platform/OwnFile.h"
#include "uia/FontLibrary.h"

#include <atomic>
#include <cmath>
#include <fmt/format.h>
#include <system_error>

namespace Weft {

namespace {
// Process-wide, and read only while the source is still undecided.
std::atomic<bool> skinSearchOn{false};
// Function-local statics, so they are constructed on first use.
std::vector<std::string>& skinMarkers() {
    static std::vector<std::string> markers;
    return markers;
}
std::function<void(const std::string&)>& skinProblemReporter() {
    static std::function<void(const std::string&)> reporter;
    return reporter;
}

void diagnostic(const std::string& text) {
    GP::debugPrint("", text);
}

// A skin name stays inside its kind's folder: no absolute names, no ".." steps. Both slash kinds separate
// folders, as on the system the skins were first written for.
bool skinRelativePath(std::string_view name, std::filesystem::path& out) {
    // Backslashes become slashes before the checks, so "..\\x" is also caught as a ".." step.
    // Example: "sub\\a.png" is accepted as "sub/a.png".
    std::string copy(name);
    for (char& c : copy)
        if (c == '\\') c = '/';
    const std::filesystem::path p = Platform::pathFromUtf8(copy);
    // Nor one that names a drive or the root ("D:x", "/x" on Windows are not absolute, but leave the folder).
    if (copy.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    out = p;
    return true;
}
} // namespace

ManagerContainer::Locations ManagerContainer::Locations::ofProcess() {
    std::error_code ec;
    Locations l;
    l.executableDir = Platform::pathFromUtf8(Platform::executableDirectory());
    // On failure, the error-code overload returns an empty path instead of throwing, and
    // decideSource then skips it.
    l.currentDir = std::filesystem::current_path(ec);
    return l;
}

ManagerContainer::ManagerContainer(const GP::ResourceModule& module, Locations locations)
    : module_(module), locations_(std::move(locations)) {
    // The font engine is made first, so that it is ended after any container that lives until the process
    // exits and still holds fonts then.
    UIA::FontLibrary::instance();
}

ManagerContainer& ManagerContainer::instance() {
    static ManagerContainer container;
    return container;
}

void ManagerContainer::setSkinSearch(bool on) {
    skinSearchOn = on;
}
bool ManagerContainer::skinSearch() {
    return skinSearchOn;
}

const char* ManagerContainer::folderName(ResourceKind kind) {
    switch (kind) {
    case kPictures:
        return "pictures";
    case kStylesheets:
        return "stylesheets";
    case kFonts:
        return "fonts";
    }
    return "";
}

uint64_t ManagerContainer::maxSkinFileBytes(ResourceKind kind) {
    switch (kind) {
    case kPictures:
        // 64 MiB for pictures and 32 MiB for fonts; stylesheets use the parser's own limit.
        return 64ull << 20;
    case kStylesheets:
        return StyleParser2::kMaxSheetBytes;
    case kFonts:
        return 32ull << 20;
    }
    // An unknown kind gets a limit of 0, so any non-empty skin file of that kind is refused.
    return 0;
}

const char* ManagerContainer::resourceType(ResourceKind kind) {
    switch (kind) {
    case kPictures:
        return "PICTURE";
    case kStylesheets:
        return "STYLESHEET";
    case kFonts:
        return "TTFd";
    }
    return "";
}

void ManagerContainer::decideSource() {
    // Decided once: later calls keep the choice until setSourceMode replaces it.
    if (mode_ != kUndecided) return;
    if (!skinSearchOn) {
        mode_ = kExecutableResources;
        return;
    }
    // The executable's folder is tried before the current directory, and the first one that
    // qualifies wins.
    for (const auto& base : {locations_.executableDir, locations_.currentDir}) {
        if (base.empty()) continue;
        std::error_code ec;
        const auto folder = base / "skin";
        // "skin" is a common name, and the current directory may be anyone's (a downloads folder): there only
        // a folder of this user's, not writable by others, with one of our sheets is taken.
        bool marked = skinMarkers().empty() || base == locations_.executableDir;
        if (!marked) {
            const bool own = Platform::isOwnFolder(folder);
            for (const std::string& name : skinMarkers())
                marked =
                    marked ||
                    (own && std::filesystem::is_regular_file(folder / folderName(kStylesheets) / name, ec));
        }
        if (marked && std::filesystem::exists(folder, ec)) {
            mode_ = kSkinFolder;
            skinFolder_ = folder;
            return;
        }
    }
    // No folder qualified: the built-in resources are used, and skinNotFound_ records that the
    // search failed.
    mode_ = kExecutableResources;
    skinNotFound_ = true;
}

void ManagerContainer::setSourceMode(int mode, std::filesystem::path skinFolder) {
    mode_ = mode;
    skinFolder_ = std::move(skinFolder);
    // Any other mode value makes getResourceStream return nothing and print a diagnostic.
    skinNotFound_ = false;
}

std::shared_ptr<GP::Stream> ManagerContainer::getResourceStream(std::string_view name, ResourceKind kind,
                                                                bool reportMissing) {
    decideSource();
    switch (mode_) {
    case kSkinFolder:
        return openSkinFile(name, kind, reportMissing);
    case kExecutableResources:
        return getStreamFromGPResources(name, kind, reportMissing);
    default:
        diagnostic("Weft::ManagerContainer::getResourceStream - can't determin proper resource path");
        return {};
    }
}

std::shared_ptr<GP::Stream> ManagerContainer::openSkinFile(std::string_view name, ResourceKind kind,
                                                           bool reportMissing) {
    std::filesystem::path relative;
    const bool inside = skinRelativePath(name, relative);
    // A rejected name is still joined into a path, but only to be named in the missing-resource
    // diagnostic; no file is opened for it.
    const std::filesystem::path path =
        skinFolder_ / folderName(kind) / (inside ? relative : std::filesystem::path(name));
    if (inside) {
        auto stream = std::make_shared<GP::FileStream>();
        if (stream->open(GP::toWide(path.string()), GP::IStorage::kAccessRead)) {
            // A skin file is outside input: one past its kind's limit is refused before it is read.
            stream->seek64(0, GP::IStorage::kFromEnd);
            // The size is found by seeking to the end, and the stream is rewound before it is
            // returned.
            const int64_t length = stream->tell64();
            stream->seek64(0, GP::IStorage::kFromStart);
            if (length >= 0 && uint64_t(length) <= maxSkinFileBytes(kind)) return stream;
            // An oversized file goes through reportSkinProblem rather than the missing-resource
            // diagnostic, so it is reported once.
            reportSkinProblem(
                fmt::format("{0}: larger than {1} bytes; not read", path.string(), maxSkinFileBytes(kind)));
            return {};
        }
    }
    if (reportMissing)
        diagnostic(fmt::format("Weft::ManagerContainer::getResourceStream - can't find resource: {0}",
                               path.string()));
    return {};
}

std::shared_ptr<GP::Stream>
ManagerContainer::getStreamFromGPResources(std::string_view name, ResourceKind kind, bool reportMissing) {
    auto stream = std::make_shared<GP::ResourceStream>();
    // resourceType picks the linked resource type for the kind.
    if (stream->open(module_, name, resourceType(kind))) return stream;
    if (reportMissing)
        diagnostic(fmt::format(
            "Weft::ManagerContainer::getStreamFromGPResources - can't load linked resource {}", name));
    return {};
}

} // namespace Weft

namespace Weft {

namespace {
int32_t scaleMargin(int32_t margin, float factor) {
    // Rounds to the nearest integer. Example: margin 3 at factor 1.5 gives 4.5, which becomes 5.
    return int32_t(std::lround(float(margin) * factor));
}
} // namespace

std::string ManagerContainer::scaledName(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + "@2x";
    return name.substr(0, dot) + "@2x" + name.substr(dot);
}

namespace {
std::atomic<bool> defaultHinting{false};
} // namespace

ManagerContainer::~ManagerContainer() = default;

void ManagerContainer::setDefaultFontHinting(bool on) {
    defaultHinting = on;
}

UIA::FontDescription ManagerContainer::defaultFontDescription() const {
    UIA::FontDescription d;
    d.resourceId = 1;
    d.size = 12;
    // The hinting flag comes from the process-wide default at the time of each call.
    d.styleFlags = defaultHinting ? UIA::kFontHinting : 0;
    return d;
}

void ManagerContainer::releaseResources() {
    // Clears all caches; the default style manager is rebuilt on the next defaultStyleManager
    // call.
    defaultStyles_.reset();
    pictures_.clear();
    fonts_.clear();
}

StyleManager& ManagerContainer::defaultStyleManager() {
    if (!defaultStyles_) {
        // Built on first request from the built-in default sheet text.
        defaultStyles_ = std::make_unique<StyleManager>(this);
        defaultStyles_->loadString(StyleManager::kDefaultSheet);
    }
    return *defaultStyles_;
}

std::shared_ptr<GP::Stream> ManagerContainer::stylesheetStream(const std::string& name) {
    return getResourceStream(name, kStylesheets, true);
}

std::shared_ptr<GP::Stream> ManagerContainer::builtInStylesheetStream(const std::string& name) {
    decideSource();
    // Returns null unless the source is the skin folder.
    return mode_ == kSkinFolder ? getStreamFromGPResources(name, kStylesheets, false) : nullptr;
}

void ManagerContainer::reportSheetProblem(const std::string& name, int line, const std::string& message) {
    reportSkinProblem(fmt::format("{}:{}: {}", skinPath(name, kStylesheets), line, message));
}

std::string ManagerContainer::skinPath(std::string_view name, ResourceKind kind) const {
    return (skinFolder_ / folderName(kind) / std::filesystem::path(name)).string();
}

void ManagerContainer::reportSkinProblem(const std::string& text) {
    // Once per problem: a font is asked for in every size a sheet names.
    if (!reportedProblems_.insert(text).second) return;
    diagnostic(text);
    // The reporter is optional; without one, only the debug output sees the problem.
    if (skinProblemReporter()) skinProblemReporter()(text);
}

void ManagerContainer::setSkinMarkers(std::vector<std::string> stylesheetNames) {
    skinMarkers() = std::move(stylesheetNames);
}

void ManagerContainer::setSkinProblemReporter(std::function<void(const std::string&)> reporter) {
    skinProblemReporter() = std::move(reporter);
}

UIA::LazyPicture ManagerContainer::picture(const std::string& name,
                                           const UIA::PictureProperties& properties) {
    return createLazyPicture(name, properties);
}

FontRef ManagerContainer::font(const UIA::FontDescription& description) {
    // Failed loads are not cached, so each later request for that description tries again.
    if (const auto it = fonts_.find(description); it != fonts_.end()) return it->second;
    FontRef font;
    // A resource id or the family flag builds the font from the description alone; otherwise the
    // named font file is read from the current source.
    if (description.resourceId != 0 || (description.styleFlags & UIA::kFontFromFamily)) {
        font = std::make_shared<UIA::Font>(description);
    } else if (auto stream = getResourceStream(description.name, kFonts, true)) {
        font = std::make_shared<UIA::Font>(*stream, description);
    }
    // A font without a render cache counts as a failure.
    if (font && !font->hasRenderCache()) font.reset();
    // A skin's font that cannot be read: said, and the built-in one of that name in its place.
    if (!font && mode_ == kSkinFolder && description.resourceId == 0 &&
        !(description.styleFlags & UIA::kFontFromFamily)) {
        if (auto builtIn = getStreamFromGPResources(description.name, kFonts, false)) {
            std::error_code ec;
            // A skin font that is missing was already reported by getResourceStream; this extra
            // message is only for a file that exists but does not load.
            if (std::filesystem::exists(skinPath(description.name, kFonts), ec))
                reportSkinProblem(skinPath(description.name, kFonts) +
                                  ": not a font that can be read; the built-in one is used");
            font = std::make_shared<UIA::Font>(*builtIn, description);
            if (!font->hasRenderCache()) font.reset();
        }
    }
    if (font) fonts_[description] = font;
    return font;
}

UIA::LazyPicture ManagerContainer::createLazyPicture(const std::string& name,
                                                     const UIA::PictureProperties& properties) {
    // An empty name gives an empty lazy picture, and no loader is set up.
    if (name.empty()) return {};
    // The properties are copied into a shared object, so both lambdas keep their own copy
    // independent of the caller's.
    auto props = std::make_shared<UIA::PictureProperties>();
    props->copyPropertiesFrom(properties);
    // Both lambdas capture this, so the container must outlive the lazy picture.
    return UIA::LazyPicture(
        [this, name, props](float factor) { return loadPicture(name, *props, factor); },
        [this, name, props](float factor) { return measurePicture(name, *props, factor); });
}

std::optional<UIA::LazyPicture::Measure>
ManagerContainer::measurePicture(const std::string& name, const UIA::PictureProperties& p, float factor) {
    // Only the program's own pictures, which are known to decode: a skin's picture is decoded to be
    // measured, so that one that does not decode is measured as the built-in one that takes its place.
    decideSource();
    // nullopt in skin mode leaves the size unknown until the picture is loaded.
    if (mode_ != kExecutableResources) return std::nullopt;
    // Any factor other than 1 reads the "@2x" file.
    const auto stream = getStreamFromGPResources(factor == 1.0f ? name : scaledName(name), kPictures, false);
    int32_t width = 0, height = 0;
    if (!stream || !UIA::Picture::readPngSize(*stream, width, height)) return std::nullopt;
    return UIA::LazyPicture::Measure{p.frameWidthOf(width), p.frameHeightOf(height), p.fixedFlags()};
}

std::shared_ptr<const UIA::Picture>
ManagerContainer::loadPicture(const std::string& name, const UIA::PictureProperties& p, float factor) {
    const std::string loaded = factor == 1.0f ? name : scaledName(name);
    // The factor is part of the key: the same "@2x" file gets other margins at 1.5 than at 2.
    const PictureKey key{loaded,
                         factor == 1.0f ? 1.0f : factor,
                         p.animationCount(),
                         p.fixedTop(),
                         p.fixedBottom(),
                         p.fixedLeft(),
                         p.fixedRight(),
                         p.animationOrientation(),
                         p.fixedFlags()};
    if (const auto it = pictures_.find(key); it != pictures_.end()) return it->second;
    // A missing file is reported only at factor 1; a missing "@2x" file is not.
    auto stream = getResourceStream(loaded, kPictures, factor == 1.0f);
    auto picture = std::make_shared<UIA::Picture>();
    const auto decode = [&picture](GP::Stream& from) {
        from.setByteOrder(GP::Stream::kLittleEndian);
        // Each decode starts from a fresh picture, so a failed skin decode leaves nothing behind
        // for the built-in attempt.
        picture = std::make_shared<UIA::Picture>();
        return picture->load(from, true);
    };
    if (!stream || !decode(*stream)) {
        // A skin's picture that is missing or cannot be decoded: the built-in one of that name (a broken
        // one is said).
        if (mode_ != kSkinFolder) return nullptr;
        auto builtIn = getStreamFromGPResources(loaded, kPictures, false);
        if (!builtIn) return nullptr;
        // Only a skin file that exists but fails to decode is reported here.
        if (stream)
            reportSkinProblem(skinPath(loaded, kPictures) +
                              ": not a picture that can be read; the built-in one is used");
        if (!decode(*builtIn)) return nullptr;
    }
    picture->setAnimationOrientation(p.animationOrientation());
    picture->setAnimationCount(p.animationCount());
    // Fixed margins are scaled with the picture. Example: fixedLeft 3 at factor 1.5 becomes 5.
    picture->setFixedTop(scaleMargin(p.fixedTop(), factor));
    picture->setFixedBottom(scaleMargin(p.fixedBottom(), factor));
    picture->setFixedLeft(scaleMargin(p.fixedLeft(), factor));
    picture->setFixedRight(scaleMargin(p.fixedRight(), factor));
    picture->setFixedVertical(p.fixedFlags() & UIA::PictureProperties::kFixedVertical);
    picture->setFixedHorizontal(p.fixedFlags() & UIA::PictureProperties::kFixedHorizontal);
    picture->analyseSegments();
    // Only successfully prepared pictures enter the cache.
    pictures_[key] = picture;
    return picture;
}

} // namespace Weft
