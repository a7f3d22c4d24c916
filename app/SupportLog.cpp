/*
 * Writes one update's support log. line trims, cuts and folds repeated text, keep enforces the
 * line and byte bounds, and write sends to the file or holds lines until attach or noFile decides.
 * close writes the closing lines, then syncs and closes the file.
 */
#include "app/SupportLog.h"

#include "platform/OwnFile.h"

void SupportLog::line(const std::string& stamp, std::string_view text) {
    // Trailing line ends are dropped so a text with "\n" compares equal to one without, and write
    // adds exactly one newline.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::string cut;
    if (text.size() > kMaxLineBytes) {
        size_t end = kMaxLineBytes;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands at the start of a
        // character. If byte 1000 is the second byte of a two-byte character, end becomes 999 and
        // that character is dropped whole.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end; // not inside a UTF-8 sequence
        cut = std::string(text.substr(0, end)) + " [cut: " + std::to_string(text.size()) + " bytes]";
        text = cut;
    }
    // The comparison comes after the cut, so two long lines with the same first bytes and the same
    // total size count as repeats. Only the latest stamp is kept.
    if (hasLast_ && text == lastText_) {
        ++repeats_;
        lastStamp_ = stamp;
        return;
    }
    // The pending count is written before the new line, so it follows directly after the line it
    // counts.
    flushRepeats();
    lastText_.assign(text);
    hasLast_ = true;
    keep(stamp + " " + std::string(text));
}

void SupportLog::attach(std::FILE* file, const std::string& header) {
    file_ = file;
    write(header);
    for (const std::string& kept : waiting_)
        write(kept);
    waiting_.clear();
}

void SupportLog::noFile() {
    noFile_ = true;
    waiting_.clear();
}

void SupportLog::close(const std::string& stamp, uint64_t dropped, const std::string& outcome) {
    flushRepeats();
    if (leftOutLines_ > 0)
        write(stamp + " " + std::to_string(leftOutLines_) + " lines (" + std::to_string(leftOutBytes_) +
              " bytes) were left out: a support log keeps " + std::to_string(kMaxLines) + " lines and " +
              std::to_string(kMaxBytes / 1024) + " KiB");
    if (dropped > 0)
        write(stamp + " " + std::to_string(dropped) + " diagnostic lines were dropped (the log fell behind)");
    write(stamp + " " + outcome);
    closeFile();
}

void SupportLog::flushRepeats() {
    if (repeats_ == 0) return;
    keep(lastStamp_ + " (the line above came " + std::to_string(repeats_) + " more " +
         (repeats_ == 1 ? "time" : "times") + ")");
    repeats_ = 0;
}

void SupportLog::keep(const std::string& line) {
    // The +1 is the newline write adds. Once lines_ reaches kMaxLines, every later line is only
    // counted, but while the line count has room, a shorter line may still fit where a longer one
    // was refused.
    if (lines_ >= kMaxLines || bytes_ + line.size() + 1 > kMaxBytes) {
        ++leftOutLines_;
        leftOutBytes_ += line.size() + 1;
        return;
    }
    ++lines_;
    bytes_ += line.size() + 1;
    write(line);
}

// Past the bound only the header and the closing lines come here.
void SupportLog::write(const std::string& line) {
    if (file_) {
        std::fputs(line.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    } else if (!noFile_) {
        waiting_.push_back(line);
    }
}

// On disk before the record says the update ended: the log is what support asks for after a failure, which
// may be the moment the power goes.
void SupportLog::closeFile() {
    if (!file_) return;
    Platform::syncStream(file_);
    std::fclose(file_);
    file_ = nullptr;
}
