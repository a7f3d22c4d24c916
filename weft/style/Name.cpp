/*
 * Interns texts in one process-wide, mutex-guarded table: each distinct text is stored once, so
 * every Name made from equal text gets the same address and index.
 */
#include "weft/style/Name.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace Weft {

namespace {
struct Table {
    std::mutex lock;
    std::deque<std::string> texts; // stable addresses
    std::unordered_map<std::string_view, size_t> index;
};
Table& table() {
    static Table t;
    return t;
}
} // namespace

Name::Name() : Name(std::string_view()) {}

Name::Name(std::string_view text) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    const auto it = t.index.find(text);
    if (it != t.index.end()) {
        index_ = it->second;
        text_ = &t.texts[index_];
        return;
    }
    index_ = t.texts.size();
    t.texts.emplace_back(text);
    text_ = &t.texts.back();
    // The key views the stored copy, not the caller's text, so it stays valid after the argument
    // is gone.
    t.index.emplace(std::string_view(*text_), index_);
}

} // namespace Weft
