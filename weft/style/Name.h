#pragma once
// Interned names: every property, id, class and type name exists once, so names compare by identity. The
// empty name stands for a missing type, class or id.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Weft {

class Name {
public:
    Name(); // the empty name
    explicit Name(std::string_view text);
    Name(const char* text) : Name(std::string_view(text)) {}

    const std::string& str() const { return *text_; }
    const char* c_str() const { return text_->c_str(); }
    size_t index() const { return index_; }
    bool empty() const { return text_->empty(); }

    friend bool operator==(const Name& a, const Name& b) { return a.text_ == b.text_; }
    friend bool operator<(const Name& a, const Name& b) { return a.index_ < b.index_; }

private:
    const std::string* text_;
    size_t index_;
};

} // namespace Weft

template <> struct std::hash<Weft::Name> {
    size_t operator()(const Weft::Name& n) const noexcept { return n.index(); }
};
