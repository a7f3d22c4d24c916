#pragma once
// One update's support log, as support reads and mails it: bounded in lines and bytes (a longer line is cut,
// what goes beyond the bound is counted and said at the end), a line that comes again and again written once
// with how often it came, and the lines from before the file exists kept until it does. Used by the
// history's writer thread alone.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class SupportLog {
public:
    // Its header and closing lines aside.
    static constexpr size_t kMaxLines = 2000;
    static constexpr size_t kMaxBytes = 256 * 1024;
    static constexpr size_t kMaxLineBytes = 1000;

    SupportLog() = default;
    ~SupportLog() { closeFile(); }
    SupportLog(const SupportLog&) = delete;
    SupportLog& operator=(const SupportLog&) = delete;

    // A line of the update, with its time.
    void line(const std::string& stamp, std::string_view text);
    // The file from now on (the log owns it): the header first, then the lines kept while there was none.
    void attach(std::FILE* file, const std::string& header);
    // No file comes: the lines kept are let go, and later ones are not kept.
    void noFile();
    // The closing lines (what was left out, the diagnostics dropped elsewhere, the outcome), then the file
    // made durable and closed.
    void close(const std::string& stamp, uint64_t dropped, const std::string& outcome);

private:
    void flushRepeats();
    void keep(const std::string& line);
    void write(const std::string& line);
    void closeFile();

    std::FILE* file_ = nullptr;
    bool noFile_ = false;
    std::vector<std::string> waiting_; // before the file exists
    size_t lines_ = 0, bytes_ = 0;
    uint64_t leftOutLines_ = 0, leftOutBytes_ = 0;
    std::string lastText_, lastStamp_;
    bool hasLast_ = false;
    uint64_t repeats_ = 0;
};
