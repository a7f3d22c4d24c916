/*
 * Reads stylesheet bytes from a string, a regular file, a stream or an import, and hands them to
 * runStyleGrammar after any UTF-8 byte-order mark. parseBytes sets currentPath_ and
 * currentEncoding_ for one sheet and restores them afterwards, so rules and errors from a nested
 * import are tagged with the import's name. Each error is recorded three ways: in the per-sheet
 * log by line, in the ordered list, and as a reported diagnostic. imported_ and depth_ limit
 * imports against repeats and deep nesting.
 */
#include "weft/style/StyleParser2.h"

#include "gp/src/common/DebugOutput.h"
#include "gp/src/common/RegularFile.h"
#include "gp/src/common/Stream.h"
#include "platform/OwnFile.h"
#include "weft/style/StyleDiagnostics.h"

#include <filesystem>
#include <fmt/format.h>

namespace Weft {

// The UTF-32 checks read b[3], so a buffer of three bytes or fewer is reported as unmarked.
StyleParser2::Encoding StyleParser2::detectEncoding(const uint8_t* b, size_t size) {
    if (size <= 3) return kNoMark;
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kUtf8;
    if (b[0] == 0xFE && b[1] == 0xFF) return kUtf16BE;
    // FF FE followed by 00 00 is taken as UTF-32LE; any other third and fourth byte gives
    // UTF-16LE.
    if (b[0] == 0xFF && b[1] == 0xFE) return b[2] == 0 && b[3] == 0 ? kUtf32LE : kUtf16LE;
    if (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return kUtf32BE;
    return kNoMark;
}

void StyleParser2::recordError(int line, const std::string& message) {
    errorLog_[currentPath_].emplace(line, message);
    errors_.push_back({currentPath_, line, message});
    reportStyleDiagnostic(currentPath_, line, message);
}

void StyleParser2::defineConstant(const std::string& name, const ValueWithUnit& value, int line) {
    // emplace keeps the first definition, so a redefinition leaves the earlier value in force and
    // only records an error.
    if (!constants_.emplace(name, value).second)
        recordError(line, std::string("PARSER ERROR: constant already defined"));
}

bool StyleParser2::constant(const std::string& name, ValueWithUnit& value) const {
    const auto it = constants_.find(name);
    if (it == constants_.end()) return false;
    value = it->second;
    return true;
}

bool StyleParser2::parseBytes(const std::string& bytes, const std::string& name) {
    // These are saved because importSheet calls parseBytes from inside the grammar; restoring them
    // makes the importer's path apply to recordError and addRule again.
    const std::string savedPath = currentPath_;
    const int savedEncoding = currentEncoding_;
    currentPath_ = name;
    const Encoding e = detectEncoding(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    currentEncoding_ = e;
    bool ok = false;
    if (e != kNoMark && e != kUtf8) {
        recordError(0, "Unsupported buffer encoding");
    } else {
        // Indexed by Encoding, so kUtf8 skips the three mark bytes and kNoMark skips none.
        static constexpr size_t markLength[] = {0, 3, 2, 2, 4, 4};
        ok = runStyleGrammar(*this, bytes.data() + markLength[e], bytes.data() + bytes.size());
    }
    currentPath_ = savedPath;
    currentEncoding_ = savedEncoding;
    return ok;
}

bool StyleParser2::processString(std::string_view text, const std::string& name) {
    return parseBytes(std::string(text), name);
}

bool StyleParser2::readFile(const std::string& path, std::string& bytes) const {
    // A pipe or device named by an import must neither block nor flood the parser.
    const GP::RegularFileResult result = GP::readRegularFile(path, kMaxSheetBytes, bytes);
    // A missing file is not printed, because importSheet records its own error; other failures,
    // such as a file over kMaxSheetBytes, are printed.
    if (result != GP::RegularFileResult::Ok && result != GP::RegularFileResult::Missing)
        GP::debugPrint("", fmt::format("Stylesheet {}: {} (at most {} bytes)", path, GP::describe(result),
                                       kMaxSheetBytes));
    return result == GP::RegularFileResult::Ok;
}

bool StyleParser2::processFile(const std::string& path) {
    std::string bytes;
    if (!readFile(path, bytes)) return false;
    return parseBytes(bytes, path);
}

bool StyleParser2::processStream(GP::Stream& stream, const std::string& name) {
    // The length comes from seeking to the end, and the stream is rewound before reading; an
    // oversized or negative length fails without recording an error.
    stream.seek64(0, GP::IStorage::kFromEnd);
    const int64_t length = stream.tell64();
    stream.seek64(0, GP::IStorage::kFromStart);
    if (length < 0 || uint64_t(length) > kMaxSheetBytes) return false;
    std::string bytes(size_t(length), '\0');
    if (length && stream.read(bytes.data(), uint32_t(length)) != uint32_t(length)) return false;
    return parseBytes(bytes, name);
}

void StyleParser2::importSheet(const std::string& rawName, int line) {
    std::string name = rawName;
    // After this, "a\b.css" and "a/b.css" count as the same name in imported_.
    for (char& c : name)
        if (c == '\\') c = '/';
    // A name that was already imported successfully is reported as recursive and skipped, whether
    // or not it forms a cycle.
    if (!imported_.insert(name).second) {
        recordError(line, fmt::format("PARSER ERROR: recursive import of stylesheet {}", name));
        return;
    }
    bool ok = false;
    std::string path = name;
    // Past kMaxImportDepth nested imports, ok stays false and the import is reported as failed.
    if (depth_ < kMaxImportDepth) {
        ++depth_;
        std::string bytes;
        if (!name.empty() && name.front() == '/') {
            ok = readFile(name, bytes) && parseBytes(bytes, name);
        } else if (source_) {
            if (auto stream = source_->stylesheetStream(name)) ok = processStream(*stream, name);
        } else {
            // Beside the importing sheet, whichever separators the system's paths have.
            const std::filesystem::path current = Platform::pathFromUtf8(currentPath_);
            // For example, importing "b.css" from "skins/a.css" reads "skins/b.css".
            path = current.has_parent_path()
                       ? Platform::utf8Of(current.parent_path() / Platform::pathFromUtf8(name))
                       : name;
            ok = readFile(path, bytes) && parseBytes(bytes, path);
        }
        --depth_;
    }
    if (!ok) {
        recordError(line, fmt::format("PARSER ERROR: Failed to import stylesheet {}", path));
        // Removed on failure so that a later import of the same name is attempted again instead of
        // being reported as recursive.
        imported_.erase(name);
    }
}

} // namespace Weft
