// The program's own files and the files it reads from outside: written, synced and read back as they are;
// never a link, a folder, a pipe or a device in a file's place; a whole file read within its bound; a folder
// of this user that nobody else writes; the general-purpose layer's streams with their advisory lock and
// positions past 4 GiB.
#include "platform/OwnFile.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using Platform::OwnFile;

namespace {

// What only the system's own calls make: a link, a pipe, a device's name, rights for everyone, and what a
// file's rights say.
#ifdef _WIN32
// Why no link was made; empty when one was.
std::string makeLink(const fs::path& target, const fs::path& link) {
    const DWORD folder = fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             folder | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return std::error_code(int(GetLastError()), std::system_category()).message();
    // Wine says it made one and makes none, or a link of its host that it shows as the file itself.
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return "the system said it made a link, and there is no reparse point";
    return {};
}

const fs::path kDevice = L"\\\\.\\NUL";

// A named pipe with its server ends open: a client's read of it would wait for a server to write. One
// instance for each client that opens it.
class PipeForTest {
public:
    explicit PipeForTest(const fs::path&)
        : path_(L"\\\\.\\pipe\\taliska-test-" + std::to_wstring(Platform::processId())) {
        for (int i = 0; i < 8; ++i)
            servers_.push_back(CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                                PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr));
    }
    ~PipeForTest() {
        for (HANDLE server : servers_)
            if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
    }
    bool made() const { return servers_.back() != INVALID_HANDLE_VALUE; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    std::vector<HANDLE> servers_;
};

bool grantEveryone(const fs::path& path, DWORD rights) {
    ACL* old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.ptstrName = reinterpret_cast<wchar_t*>(everyone);
    ACL* widened = nullptr;
    const bool done =
        SetEntriesInAclW(1, &entry, old, &widened) == ERROR_SUCCESS &&
        SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, widened, nullptr) == ERROR_SUCCESS;
    LocalFree(widened);
    LocalFree(descriptor);
    return done;
}

bool letEveryoneWrite(const fs::path& folder) {
    return grantEveryone(folder, FILE_GENERIC_WRITE | FILE_ADD_FILE | FILE_DELETE_CHILD);
}

bool letEveryoneRead(const fs::path& file) {
    return grantEveryone(file, FILE_GENERIC_READ);
}

bool isSid(PSID sid, const std::vector<BYTE>& other) {
    return !other.empty() && EqualSid(sid, PSID(const_cast<BYTE*>(other.data())));
}

std::vector<BYTE> wellKnown(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = DWORD(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

std::vector<BYTE> userSid() {
    HANDLE token = nullptr;
    std::vector<BYTE> sid;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    if (GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        sid.assign(static_cast<BYTE*>(user), static_cast<BYTE*>(user) + GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}

// Every right its access list grants is this user's, or the system's or the administrators' (who, as root,
// may have every file anyway).
bool onlyThisUserMayOpen(const fs::path& file) {
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const std::vector<BYTE> user = userSid(), system = wellKnown(WinLocalSystemSid),
                            administrators = wellKnown(WinBuiltinAdministratorsSid);
    bool only = dacl && dacl->AceCount > 0;
    for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        only = GetAce(dacl, i, reinterpret_cast<void**>(&ace));
        const PSID trustee = &ace->SidStart;
        only = only && (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || isSid(trustee, user) ||
                        isSid(trustee, system) || isSid(trustee, administrators));
    }
    LocalFree(descriptor);
    return only;
}

// Where the tests run on Linux: Wine keeps a file's rights as its host's mode bits, and cannot rename over a
// file that is open.
bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
}
#else
std::string makeLink(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    return ec ? ec.message() : std::string();
}

const fs::path kDevice = "/dev/null";

class PipeForTest {
public:
    explicit PipeForTest(const fs::path& folder) : path_(folder / "fifo") {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    bool made() const { return made_; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool made_ = false;
};

bool letEveryoneWrite(const fs::path& folder) {
    std::error_code ec;
    fs::permissions(folder, fs::perms::others_write, fs::perm_options::add, ec);
    return !ec;
}

bool letEveryoneRead(const fs::path& file) {
    std::error_code ec;
    fs::permissions(file, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add, ec);
    return !ec;
}

bool onlyThisUserMayOpen(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::all) ==
           (fs::perms::owner_read | fs::perms::owner_write);
}

bool underWine() {
    return false;
}
#endif

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string readAll(OwnFile& f) {
    std::string out;
    char buffer[7]; // smaller than what is read: the reads go on where the last ended
    for (std::ptrdiff_t n; (n = f.read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    return out;
}

class OwnFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("taliska-ownfile-" + std::to_string(Platform::processId()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    fs::path folder;
};

} // namespace

TEST_F(OwnFiles, AppendedSyncedAndReadBackAsWritten) {
    const fs::path file = folder / "history.jsonl";
    {
        OwnFile f = OwnFile::open(file, OwnFile::Mode::Append);
        ASSERT_TRUE(f) << f.error();
        EXPECT_FALSE(f.lastByte()) << "a new file has none";
        EXPECT_TRUE(f.writeAll("first\nsecond"));
        EXPECT_TRUE(f.sync()) << f.error();
        EXPECT_EQ(f.size(), 12u);
        EXPECT_EQ(f.lastByte(), 'd');
    }
    EXPECT_TRUE(onlyThisUserMayOpen(file));
    {
        // Appended at its end, also after a read moved the position.
        OwnFile f = OwnFile::open(file, OwnFile::Mode::Append);
        ASSERT_TRUE(f) << f.error();
        EXPECT_EQ(f.lastByte(), 'd');
        EXPECT_TRUE(f.writeAll("\nthird\r\n"));
    }
    EXPECT_EQ(fileText(file), "first\nsecond\nthird\r\n") << "bytes as written, line ends untouched";

    OwnFile in = OwnFile::open(file, OwnFile::Mode::Read);
    ASSERT_TRUE(in) << in.error();
    EXPECT_EQ(readAll(in), "first\nsecond\nthird\r\n");
    EXPECT_EQ(in.read(nullptr, 0), 0);

    OwnFile missing = OwnFile::open(folder / "none.jsonl", OwnFile::Mode::Read);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.refusal(), OwnFile::Refusal::Missing);
}

TEST_F(OwnFiles, AFileLeftWithWiderRightsIsKeptToThisUser) {
    if (underWine())
        GTEST_SKIP() << "Wine keeps a file's rights as its host's mode bits, not as they are set";
    const fs::path file = write("history.jsonl", "older\n");
    ASSERT_TRUE(letEveryoneRead(file));
    ASSERT_FALSE(onlyThisUserMayOpen(file));
    OwnFile f = OwnFile::open(file, OwnFile::Mode::Append);
    ASSERT_TRUE(f) << f.error();
    EXPECT_TRUE(onlyThisUserMayOpen(file));
    EXPECT_TRUE(f.writeAll("newer\n"));
    f.close();
    EXPECT_EQ(fileText(file), "older\nnewer\n");
}

TEST_F(OwnFiles, ReplacedInOneStepAlsoWhileAReaderHasTheOldFile) {
    const fs::path history = write("history.jsonl", "old\n");
    const fs::path temporary = write("history.jsonl.tmp-1", "new\n");
    OwnFile reader = OwnFile::open(history, OwnFile::Mode::Read);
    ASSERT_TRUE(reader);
    std::error_code ec;
    Platform::replaceFile(temporary, history, ec);
    if (ec && underWine()) {
        // Wine has no rename that takes a name from a file open elsewhere: without the reader, then.
        reader.close();
        Platform::replaceFile(temporary, history, ec);
    }
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(fileText(history), "new\n");
    EXPECT_FALSE(fs::exists(temporary));
    if (reader) {
        EXPECT_EQ(readAll(reader), "old\n") << "the reader goes on with the file it has";
    }
}

TEST_F(OwnFiles, ANewFileIsMadeByThisOpenAloneAndHandedToAStream) {
    const fs::path log = folder / "update.log";
    OwnFile f = OwnFile::open(log, OwnFile::Mode::CreateNew);
    ASSERT_TRUE(f) << f.error();
    std::FILE* stream = f.toStream();
    ASSERT_TRUE(stream) << f.error();
    EXPECT_FALSE(f) << "the stream has the file now";
    std::fputs("a line\nanother\n", stream);
    EXPECT_TRUE(Platform::syncStream(stream));
    EXPECT_EQ(fileText(log), "a line\nanother\n") << "written through and unchanged before the close";
    std::fclose(stream);
    EXPECT_TRUE(onlyThisUserMayOpen(log));

    // One that is there (another run's, or one put in the way) is not taken over, nor emptied.
    OwnFile again = OwnFile::open(log, OwnFile::Mode::CreateNew);
    EXPECT_FALSE(again);
    EXPECT_EQ(again.refusal(), OwnFile::Refusal::CannotOpen);
    EXPECT_FALSE(again.error().empty());
    EXPECT_EQ(fileText(log), "a line\nanother\n");
}

TEST_F(OwnFiles, WhatIsNotAPlainFileIsRefusedAndLeftAlone) {
    fs::create_directory(folder / "folder");
    PipeForTest pipe(folder);
    ASSERT_TRUE(pipe.made());
    for (const fs::path& path : {folder / "folder", kDevice, pipe.path()}) {
        // Every mode refuses them; a pipe never hangs the open or a read.
        for (const auto mode : {OwnFile::Mode::Read, OwnFile::Mode::Append}) {
            OwnFile f = OwnFile::open(path, mode);
            EXPECT_FALSE(f) << path;
            EXPECT_NE(f.refusal(), OwnFile::Refusal::None) << path;
        }
        std::string out = "stale";
        EXPECT_EQ(Platform::readPlainFile(path, 100, out), Platform::PlainRead::NotPlain) << path;
        EXPECT_EQ(out, "");
        bool refused = false;
        EXPECT_FALSE(Platform::openPlainStream(path, Platform::StreamAccess::Read, &refused)) << path;
    }
    bool refused = false;
    EXPECT_FALSE(Platform::openPlainStream(folder / "folder", Platform::StreamAccess::ReadWrite, &refused));
    EXPECT_TRUE(refused) << "a folder is not even tried";
}

TEST_F(OwnFiles, ALinkIsNeverFollowed) {
    const fs::path victim = write("victim", "precious\n");
    const fs::path link = folder / "history.jsonl";
    if (const std::string why = makeLink(victim, link); !why.empty())
        GTEST_SKIP() << "this system makes no link here: " << why;
    for (const auto mode : {OwnFile::Mode::Read, OwnFile::Mode::Append, OwnFile::Mode::CreateNew}) {
        OwnFile f = OwnFile::open(link, mode);
        EXPECT_FALSE(f) << int(mode);
        if (f) f.writeAll("written through the link\n");
    }
    EXPECT_EQ(fileText(victim), "precious\n");
    EXPECT_FALSE(onlyThisUserMayOpen(victim)) << "its rights were changed through the link";

    // A folder reached through a link is no folder of ours either.
    fs::create_directory(folder / "real");
    if (makeLink(folder / "real", folder / "linked").empty()) {
        EXPECT_FALSE(Platform::isOwnFolder(folder / "linked"));
    }
    EXPECT_TRUE(Platform::isOwnFolder(folder / "real"));
}

TEST_F(OwnFiles, AWholeFileIsReadWithinItsBound) {
    const struct Case {
        const char* what;
        std::string bytes;
        Platform::PlainRead result;
    } cases[] = {
        {"empty", "", Platform::PlainRead::Ok},
        {"exactly the bound", std::string(100, 'x'), Platform::PlainRead::Ok},
        {"one byte more", std::string(101, 'x'), Platform::PlainRead::TooLarge},
        {"much more", std::string(200 * 1024, 'x'), Platform::PlainRead::TooLarge},
    };
    for (const Case& c : cases) {
        const fs::path file = write("sheet.txt", c.bytes);
        std::string out = "stale";
        EXPECT_EQ(Platform::readPlainFile(file, 100, out), c.result) << c.what;
        EXPECT_EQ(out, c.result == Platform::PlainRead::Ok ? c.bytes : "") << c.what;
    }
    std::string out;
    EXPECT_EQ(Platform::readPlainFile(folder / "missing.txt", 100, out), Platform::PlainRead::Missing);
    EXPECT_EQ(Platform::readPlainFile(folder / "no-folder" / "x.txt", 100, out),
              Platform::PlainRead::Missing);
    // A name in UTF-8, beyond any one code page, reaches the file of that name and comes back the same.
    std::ofstream(folder / fs::path(u8"ä€𝄞.txt"), std::ios::binary) << "named";
    const fs::path named = folder / Platform::pathFromUtf8("ä€𝄞.txt");
    EXPECT_EQ(Platform::readPlainFile(named, 100, out), Platform::PlainRead::Ok);
    EXPECT_EQ(out, "named");
    EXPECT_EQ(Platform::utf8Of(named.filename()), "ä€𝄞.txt");
}

TEST_F(OwnFiles, AFolderOfThisUserThatNobodyElseWrites) {
    const fs::path skin = folder / "skin";
    fs::create_directory(skin);
    EXPECT_TRUE(Platform::isOwnFolder(skin));
    EXPECT_FALSE(Platform::isOwnFolder(folder / "missing"));
    EXPECT_FALSE(Platform::isOwnFolder(write("file", "x")));
    ASSERT_TRUE(letEveryoneWrite(skin));
    EXPECT_FALSE(Platform::isOwnFolder(skin)) << "others may put files in it";
}

TEST_F(OwnFiles, StreamsKeepAnAdvisoryLockAndReachPast4GiB) {
    const fs::path file = write("data.bin", "0123456789");
    std::FILE* first = Platform::openPlainStream(file, Platform::StreamAccess::ReadWrite);
    std::FILE* second = Platform::openPlainStream(file, Platform::StreamAccess::Read);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Platform::streamSize(first), 10);
    ASSERT_TRUE(Platform::lockStream(first, false));
    EXPECT_FALSE(Platform::lockStream(second, false)) << "one holder at a time, within a process too";
    char bytes[4] = {};
    EXPECT_EQ(std::fread(bytes, 1, 4, second), 4u) << "the lock keeps nobody from reading";
    EXPECT_EQ(std::string(bytes, 4), "0123");
    Platform::unlockStream(first);
    EXPECT_TRUE(Platform::lockStream(second, true));
    Platform::unlockStream(second);

    // Positions past what 32 bits hold (no byte is written there).
    const int64_t beyond = (int64_t(5) << 30) + 3;
    EXPECT_TRUE(Platform::seekStream(second, beyond, SEEK_SET));
    EXPECT_EQ(Platform::tellStream(second), beyond);
    EXPECT_TRUE(Platform::seekStream(second, 2, SEEK_SET));
    EXPECT_EQ(std::fgetc(second), '2');
    std::fclose(second);
    std::fclose(first);

    // Write empties a file; ReadWrite keeps one and makes a missing one.
    std::FILE* emptied = Platform::openPlainStream(file, Platform::StreamAccess::Write);
    ASSERT_TRUE(emptied);
    std::fputs("new\n", emptied);
    std::fclose(emptied);
    EXPECT_EQ(fileText(file), "new\n");
    std::FILE* kept = Platform::openPlainStream(file, Platform::StreamAccess::ReadWrite);
    ASSERT_TRUE(kept);
    EXPECT_EQ(Platform::streamSize(kept), 4);
    std::fclose(kept);
    std::FILE* made = Platform::openPlainStream(folder / "made.bin", Platform::StreamAccess::ReadWrite);
    ASSERT_TRUE(made);
    std::fclose(made);
    EXPECT_TRUE(fs::is_regular_file(folder / "made.bin"));
}
