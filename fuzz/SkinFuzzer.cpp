// libFuzzer target: a whole skin folder from the fuzzer's bytes (the stylesheet, a stylesheet it imports, a
// picture and a font it names), read through the resource manager and checked as --check-skin does: it must
// end in a list of problems, never in a crash, an overrun or unbounded memory.
#include "app/SkinChecker.h"
#include "uia/FontLibrary.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "skin-fuzz-XXXXXX").string();
        std::filesystem::path made = ::mkdtemp(pattern.data());
        for (const char* kind : {"stylesheets", "pictures", "fonts"})
            std::filesystem::create_directories(made / kind);
        return made;
    }();
    return path;
}

void write(const char* relative, const std::string& bytes) {
    std::ofstream(folder() / relative, std::ios::binary | std::ios::trunc) << bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    write("stylesheets/FirmwareUpdaterStyles.txt", fdp.ConsumeRandomLengthString(4096));
    write("stylesheets/b.txt", fdp.ConsumeRandomLengthString(2048));
    write("fonts/F.ttf", fdp.ConsumeRandomLengthString(65536));
    write("pictures/P.png", fdp.ConsumeRemainingBytesAsString());
    (void)checkSkin(folder().string());
    UIA::FontLibrary::instance().releaseTypeface(std::string("check:F.ttf"));
    return 0;
}
