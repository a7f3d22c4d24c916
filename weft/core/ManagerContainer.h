#pragma once
// Turns the names that stylesheets and the application use ("Bg_Header_FU.png") into readable streams,
// from the executable's resources or, when the application allows it, from a "skin" folder on disk. The
// source is decided once, at the first lookup, for all lookups.
#include "gp/src/common/ResourceModule.h"
#include "gp/src/common/Stream.h"
#include "uia/Font.h"
#include "uia/LazyPicture.h"
#include "uia/Picture.h"
#include "weft/style/StyleManager.h"
#include "weft/style/StyleResources.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace Weft {

enum ResourceKind : int { kPictures = 0, kStylesheets = 1, kFonts = 2 };

class ManagerContainer : public StyleResources {
public:
    enum SourceMode : int { kUndecided = 0, kExecutableResources = 1, kSkinFolder = 2 };

    // Where a "skin" folder is looked for: beside the executable first, then in the current directory.
    struct Locations {
        std::filesystem::path executableDir;
        std::filesystem::path currentDir;
        static Locations ofProcess();
    };

    explicit ManagerContainer(const GP::ResourceModule& module = GP::ResourceModule::executable(),
                              Locations locations = Locations::ofProcess());
    ~ManagerContainer() override;
    ManagerContainer(const ManagerContainer&) = delete;
    ManagerContainer& operator=(const ManagerContainer&) = delete;

    // The process-wide container.
    static ManagerContainer& instance();

    // The application's skin-folder switch, set before the first lookup.
    static void setSkinSearch(bool on);
    static bool skinSearch();
    // A "skin" folder in the current directory is taken only when it holds one of these stylesheets (a
    // folder of that common name may be anything); the one beside the executable always. Empty: any.
    static void setSkinMarkers(std::vector<std::string> stylesheetNames);
    // Where a skin's broken files are told to the user ("path:line: message", or "path: message"); without
    // one they go to the diagnostics only. The built-in file of that name is used in their place.
    static void setSkinProblemReporter(std::function<void(const std::string&)> reporter);

    // Empty when not found; reportMissing emits a diagnostic for a missing name.
    std::shared_ptr<GP::Stream> getResourceStream(std::string_view name, ResourceKind kind,
                                                  bool reportMissing);
    // Looks in the executable's resources only.
    std::shared_ptr<GP::Stream> getStreamFromGPResources(std::string_view name, ResourceKind kind,
                                                         bool reportMissing);

    int sourceMode() const { return mode_; }
    const std::filesystem::path& skinFolder() const { return skinFolder_; }
    bool skinNotFound() const { return skinNotFound_; }
    // Decides the source now if it is still undecided.
    void decideSource();
    // Forces a mode; kUndecided lets the next lookup decide again.
    void setSourceMode(int mode, std::filesystem::path skinFolder = {});

    // A stylesheet picture that loads on first use per scale factor. The container must outlive it.
    UIA::LazyPicture createLazyPicture(const std::string& name, const UIA::PictureProperties& properties);

    // The application's style manager, holding the built-in default sheet until a stylesheet replaces it.
    StyleManager& defaultStyleManager();

    // What merging stylesheets asks of the resource manager.
    std::shared_ptr<GP::Stream> stylesheetStream(const std::string& name) override;
    std::shared_ptr<GP::Stream> builtInStylesheetStream(const std::string& name) override;
    void reportSheetProblem(const std::string& name, int line, const std::string& message) override;
    UIA::LazyPicture picture(const std::string& name, const UIA::PictureProperties& properties) override;
    FontRef font(const UIA::FontDescription& description) override;
    UIA::FontDescription defaultFontDescription() const override;
    // The toolkit-wide hinting option of the default font (off unless an application switches it on).
    static void setDefaultFontHinting(bool on);
    // A picture's measure read from the header of a built-in PNG, without decoding it; nothing otherwise.
    std::optional<UIA::LazyPicture::Measure>
    measurePicture(const std::string& name, const UIA::PictureProperties& properties, float factor);
    // The picture of that name for the factor (its "@2x" variant for factors other than 1), decoded once and
    // kept; null when there is none or it cannot be decoded.
    std::shared_ptr<const UIA::Picture> loadPicture(const std::string& name,
                                                    const UIA::PictureProperties& properties, float factor);
    // "Bg.png" -> "Bg@2x.png"; a name without an extension gets "@2x" at its end.
    static std::string scaledName(const std::string& name);
    size_t cachedPictureCount() const { return pictures_.size(); }
    // Lets go of the style manager, the pictures and the fonts: the font engine ends before this container,
    // which lives until the process exits. Lookups after this load again.
    void releaseResources();

    static const char* folderName(ResourceKind kind);
    // The largest skin file of a kind that is read at all.
    static uint64_t maxSkinFileBytes(ResourceKind kind);
    static const char* resourceType(ResourceKind kind);

private:
    std::shared_ptr<GP::Stream> openSkinFile(std::string_view name, ResourceKind kind, bool reportMissing);
    // The skin's file of that name, as a user would find it.
    std::string skinPath(std::string_view name, ResourceKind kind) const;
    void reportSkinProblem(const std::string& text);

    using PictureKey =
        std::tuple<std::string, float, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

    const GP::ResourceModule& module_;
    std::map<PictureKey, std::shared_ptr<const UIA::Picture>> pictures_;
    std::map<UIA::FontDescription, FontRef> fonts_;
    std::unique_ptr<StyleManager> defaultStyles_;
    Locations locations_;
    int mode_ = kUndecided;
    std::filesystem::path skinFolder_;
    bool skinNotFound_ = false;
    std::set<std::string> reportedProblems_;
};

} // namespace Weft
