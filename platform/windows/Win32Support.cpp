#include "platform/windows/Win32Support.h"

#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

namespace Platform::Windows {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string errorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                   nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n && text ? utf8(std::wstring_view(text, n)) : std::string();
    LocalFree(text);
    // The system's texts end in a full stop and a space or line break: the caller's message goes on.
    while (!out.empty() &&
           (out.back() == ' ' || out.back() == '.' || out.back() == '\r' || out.back() == '\n'))
        out.pop_back();
    return out.empty() ? "Windows error " + std::to_string(error) : out;
}

namespace {
std::vector<unsigned char> tokenSid(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    if (size == 0 || !GetTokenInformation(token, what, info.data(), size, &size)) return {};
    // TOKEN_USER and TOKEN_OWNER both point into their own buffer: the SID is copied out on its own.
    const PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
    if (!sid || !IsValidSid(sid)) return {};
    std::vector<unsigned char> out(GetLengthSid(sid));
    if (!CopySid(DWORD(out.size()), out.data(), sid)) return {};
    return out;
}
} // namespace

TokenIdentity tokenIdentity() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const Handle token(raw);
    return {tokenSid(token.get(), TokenUser), tokenSid(token.get(), TokenOwner)};
}

std::wstring userSidText() {
    const TokenIdentity me = tokenIdentity();
    wchar_t* text = nullptr;
    if (!me.userSid() || !ConvertSidToStringSidW(me.userSid(), &text)) return {};
    std::wstring out(text);
    LocalFree(text);
    return out;
}

std::wstring modulePath() {
    // A path longer than MAX_PATH (a long-path aware system) is cut to the buffer: grow it until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return {}; // the longest path Windows has
        path.resize(path.size() * 2);
    }
}

std::filesystem::path localAppData() {
    // %LOCALAPPDATA% first, as XDG_STATE_HOME is on Linux: the system sets it to the known folder, and a test
    // or a portable setup may point it elsewhere. Only an absolute path: a relative one would put the user's
    // folders wherever the program was started.
    if (const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0); n > 0) {
        std::wstring value(n, L'\0');
        const DWORD got = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), n);
        if (got > 0 && got < n) {
            value.resize(got);
            const std::filesystem::path env(value);
            if (env.is_absolute()) return env;
        }
    }
    wchar_t* known = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known) folder = known;
    CoTaskMemFree(known); // owed whether the call succeeded or not
    return folder;
}

} // namespace Platform::Windows
