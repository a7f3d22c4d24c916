#pragma once
// The rules of one loaded stylesheet, compiled per property, and the answer to "what is property P for
// element E now": selectors matched by type, class, id, attributes, states and ancestors, in specificity
// order. Structural matches are cached per element.
#include "weft/style/Name.h"
#include "weft/style/Property.h"
#include "weft/style/StyleRule.h"
#include "weft/style/StyledElement.h"

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Weft {

class StyleResources;

class StyleManager {
public:
    static const char* const kDefaultSheet;

    explicit StyleManager(StyleResources* resources = nullptr);

    // Parses and, only when that succeeds, merges: the stylesheet resource of that name, or a text.
    bool loadStylesheet(const std::string& resourceName);
    bool loadString(std::string_view text, const std::string& name = "(StyleParser2::processString)");
    // Replaces every entry by the rules' (declarations and the compound properties built from them).
    void merge(const std::vector<StyleRule>& rules);
    // What the last merge reported, with the stylesheet and line of each rule.
    struct Diagnostic {
        std::string sheet;
        int line = 0;
        std::string message;
    };
    const std::vector<Diagnostic>& mergeDiagnostics() const { return mergeDiagnostics_; }
    // The sheet named in the diagnostics of rules that came from no stylesheet.
    static constexpr const char* kUnnamedSheet = "(merge)";

    struct CompiledSimple {
        Name type; // empty for "*"
        std::string styleClass, elementId;
        bool hasStyleClass = false, hasElementId = false;
        std::vector<AttributeSelector> attributes;
        bool child = false; // ancestors: the relation to the component after it
    };
    struct CompiledSelector {
        CompiledSimple key;
        std::array<uint8_t, 7> states{2, 2, 2, 2, 2, 2, 2}; // 2 not tested, 1 on, 0 off
        std::vector<CompiledSimple> ancestors;              // nearest first
        uint32_t specificity = 0;
        int line = 0; // of the rule in its stylesheet
    };
    struct Entry {
        std::shared_ptr<const CompiledSelector> selector;
        ValueWithUnit value;
    };

    // The value that applies to the element now, or null.
    const ValueWithUnit* lookup(const StyledElement& element, const Name& property);
    // The line of the rule whose value applies to the element now; 0 when none does.
    int ruleLine(const StyledElement& element, const Name& property);
    // Every entry whose selector matches the element now (for diagnostics).
    std::vector<std::pair<Name, const Entry*>> entriesMatching(const StyledElement& element) const;

    // A typed read: the value when it has the type; the zero value for the word "no"; else not found.
    template <typename T> bool get(const StyledElement& element, const Name& property, T& out) {
        const ValueWithUnit* v = lookup(element, property);
        if (!v) return false;
        if (const T* typed = std::get_if<T>(&v->value)) {
            out = *typed;
            return true;
        }
        if (const auto* word = std::get_if<std::string>(&v->value);
            word && v->unit == Property::kIdentifier && *word == "no") {
            out = T{};
            return true;
        }
        return false;
    }

    // Drops the cached candidates of an element (it goes away, or its id, class or parent changes).
    void forget(const StyledElement* element);
    size_t cachedElementCount() const { return cache_.size(); }
    const std::vector<Entry>* entries(const Name& property) const;

    static bool matchesStructurally(const CompiledSelector& selector, const StyledElement& element);
    static bool matches(const CompiledSelector& selector, const StyledElement& element);

private:
    struct PointerHash {
        size_t operator()(const StyledElement* p) const noexcept; // FNV-1a over the address's bytes
    };
    using Candidates = std::unordered_map<Name, std::vector<const Entry*>>;

    void addEntry(const Name& property, const std::shared_ptr<const CompiledSelector>& selector,
                  const ValueWithUnit& v);
    void addCompounds(const StyleRule& rule,
                      const std::vector<std::shared_ptr<const CompiledSelector>>& selectors);

    StyleResources* resources_;
    std::unordered_map<Name, std::vector<Entry>> entries_;
    std::unordered_map<const StyledElement*, Candidates, PointerHash> cache_;
    std::vector<Diagnostic> mergeDiagnostics_;
};

} // namespace Weft
