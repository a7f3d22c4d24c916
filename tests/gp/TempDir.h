#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    // A name nobody has made yet, made by this test alone (create_directory is false for one that is
    // there), for this user alone.
    TempDir() {
        std::random_device random;
        for (;;) {
            char name[32];
            std::snprintf(name, sizeof name, "taliska-test-%08x", unsigned(random()));
            path_ = std::filesystem::temp_directory_path() / name;
            if (std::filesystem::create_directory(path_)) break;
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::filesystem::path& relative, const std::string& bytes) const {
        const auto p = path_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::filesystem::path path_;
};
