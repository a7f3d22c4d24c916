#pragma once
// What the Windows forms of the platform services share: text between UTF-8 and the system's UTF-16, the
// system's error texts, this user's identity and local application data folder.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Windows {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);
// A path as UTF-8, for a message (std::filesystem's own narrow form follows the locale's code page).
inline std::string pathText(const std::filesystem::path& path) {
    return utf8(std::wstring_view(path.native()));
}

// What a Windows error code means, in English as errnoText is; "Windows error N" where the system has no
// English text for it.
std::string errorText(DWORD error);
// The running program's file; empty when the system cannot tell.
std::wstring modulePath();

// A kernel handle closed when it goes; INVALID_HANDLE_VALUE and null both stand for none.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (*this) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

// This process's token's user and the owner it gives what it makes (the user, or Administrators for an
// elevated run), as SIDs in a buffer each. Empty when the token cannot be read.
struct TokenIdentity {
    std::vector<unsigned char> user;
    std::vector<unsigned char> owner;
    PSID userSid() const { return user.empty() ? nullptr : PSID(user.data()); }
    PSID ownerSid() const { return owner.empty() ? nullptr : PSID(owner.data()); }
};
TokenIdentity tokenIdentity();
// The token user's SID in its text form ("S-1-5-21-..."); empty when it cannot be read.
std::wstring userSidText();

// The user's local (not roaming) application data folder: %LOCALAPPDATA% where that is an absolute path,
// else the known folder. Empty when neither is known.
std::filesystem::path localAppData();

} // namespace Platform::Windows
