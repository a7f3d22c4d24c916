// The fallback faces from the Windows fonts folder: the system's own faces for the script first (for Japanese
// Yu Gothic, Meiryo, then MS Gothic), then the folder's other faces in name order.
#include "platform/FallbackFonts.h"
#include "platform/windows/Win32Support.h"

#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

namespace Platform {

namespace fs = std::filesystem;

namespace {
// Empty when the known-folder lookup fails; the shell's buffer is freed either way, which
// CoTaskMemFree allows for null.
fs::path fontsFolder() {
    PWSTR path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// Kana, CJK ideograph blocks, compatibility ideographs and halfwidth/fullwidth forms; e.g. U+3042
// lies in 0x3000–0x30FF and picks the Japanese list.
bool japanese(uint32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

} // namespace

std::vector<FontFile> fallbackFontFiles(uint32_t codePoint, size_t limit) {
    const fs::path folder = fontsFolder();
    if (folder.empty()) return {};
    std::vector<std::wstring> preferred;
    if (japanese(codePoint))
        preferred = {L"yugothm.ttc", L"yugothr.ttc", L"yugothb.ttc", L"meiryo.ttc", L"msgothic.ttc"};
    else
        preferred = {L"segoeui.ttf", L"arial.ttf", L"tahoma.ttf"};
    std::vector<std::wstring> names;
    std::error_code ec;
    // An error ends the scan quietly, keeping what was read; names are lowered so the lowercase
    // preferred names match whatever case the folder uses.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::wstring name = lowered(it->path().filename().wstring());
        const std::wstring ext = lowered(it->path().extension().wstring());
        if ((ext == L".ttf" || ext == L".ttc" || ext == L".otf") && it->is_regular_file(ec))
            names.push_back(name);
    }
    // Sorted so that std::binary_search can test each preferred name below.
    std::sort(names.begin(), names.end());
    std::vector<FontFile> files;
    // Adds nothing once `limit` files are taken, so a limit of zero gives an empty list; each path
    // is the folder joined with the lowered name.
    const auto add = [&](const std::wstring& name) {
        if (files.size() < limit) files.push_back({Windows::utf8((folder / name).wstring()), 0});
    };
    for (const std::wstring& name : preferred)
        if (std::binary_search(names.begin(), names.end(), name)) add(name);
    // Preferred faces were already added in their own order, so they are skipped here to avoid
    // listing them twice.
    for (const std::wstring& name : names)
        if (std::find(preferred.begin(), preferred.end(), name) == preferred.end()) add(name);
    return files;
}

} // namespace Platform
