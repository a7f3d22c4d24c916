#pragma once
// Parses stylesheets into ordered rules: byte-order mark detection, constants, imports, value forms and
// colours, and error messages with recovery. The grammar lives in StyleGrammar.cpp.
#include "weft/style/StyleRule.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace GP {
class Stream;
}

namespace Weft {

// Where named stylesheets (imports) come from: the resource manager.
class StyleSheetSource {
public:
    virtual ~StyleSheetSource() = default;
    virtual std::shared_ptr<GP::Stream> stylesheetStream(const std::string& name) = 0;
    // Where stylesheetStream's sheet came from elsewhere than the built-in resources (a skin): the built-in
    // sheet of that name, for a sheet that does not parse; null otherwise.
    virtual std::shared_ptr<GP::Stream> builtInStylesheetStream(const std::string&) { return nullptr; }
    // A problem of such a sheet, for the user to see (not only the diagnostics).
    virtual void reportSheetProblem(const std::string& /*name*/, int /*line*/,
                                    const std::string& /*message*/) {}
};

class StyleParser2 {
public:
    static constexpr const char* kStringSheetName = "(StyleParser2::processString)";
    static constexpr int kMaxImportDepth = 16;
    static constexpr size_t kMaxSheetBytes = 4 * 1024 * 1024;

    enum Encoding { kNoMark = 0, kUtf8 = 1, kUtf16BE = 2, kUtf16LE = 3, kUtf32BE = 4, kUtf32LE = 5 };

    explicit StyleParser2(StyleSheetSource* source = nullptr) : source_(source) {}

    // Each answers true only when the whole sheet parsed.
    bool processString(std::string_view text, const std::string& name = kStringSheetName);
    bool processFile(const std::string& path);
    bool processStream(GP::Stream& stream, const std::string& name);

    const std::vector<StyleRule>& rules() const { return rules_; }
    std::vector<StyleRule> takeRules() { return std::move(rules_); }

    struct Error {
        std::string sheet;
        int line;
        std::string message;
    };
    // In the order they were recorded.
    const std::vector<Error>& errors() const { return errors_; }
    // Per stylesheet, by line.
    const std::map<std::string, std::multimap<int, std::string>>& errorLog() const { return errorLog_; }

    static Encoding detectEncoding(const uint8_t* bytes, size_t size);

    // Used by the grammar.
    void recordError(int line, const std::string& message);
    void defineConstant(const std::string& name, const ValueWithUnit& value, int line);
    bool constant(const std::string& name, ValueWithUnit& value) const;
    void importSheet(const std::string& name, int line);
    void addRule(StyleRule rule) {
        rule.sheet = currentPath_;
        rules_.push_back(std::move(rule));
    }
    const std::string& currentSheet() const { return currentPath_; }

private:
    bool parseBytes(const std::string& bytes, const std::string& name);
    bool readFile(const std::string& path, std::string& bytes) const;

    StyleSheetSource* source_;
    std::vector<StyleRule> rules_;
    std::map<std::string, ValueWithUnit> constants_;
    std::set<std::string> imported_;
    std::map<std::string, std::multimap<int, std::string>> errorLog_;
    std::vector<Error> errors_;
    std::string currentPath_;
    int currentEncoding_ = 0;
    int depth_ = 0;
};

// Runs the grammar over one sheet's text (after its byte-order mark); true when it parsed whole.
bool runStyleGrammar(StyleParser2& parser, const char* begin, const char* end);

} // namespace Weft
