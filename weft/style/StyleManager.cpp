/*
 * Compiles parsed stylesheet rules into, for each property name, a list of entries (a compiled
 * selector and a value) sorted by specificity, and answers lookups for a styled element. merge
 * rebuilds everything from a parser's rules, and also derives compound entries (picture, font,
 * displacements) from groups of plain declarations. lookup keeps a per-element cache of the
 * entries whose type, class, id and ancestors match, and checks attributes, ancestors and state
 * bits again on every call. The cache holds addresses into the entry lists, so merge clears it,
 * and forget drops an element's part of it.
 */
#include "weft/style/StyleManager.h"

#include "weft/style/StyleDiagnostics.h"
#include "weft/style/StyleParser2.h"
#include "weft/style/StyleResources.h"

#include <algorithm>
#include <cstring>

namespace Weft {

// The built-in look: grey widgets, darker while down, lighter while over, and a dark Bar.
const char* const StyleManager::kDefaultSheet =
    " * { background-color:rgb(192, 192, 192); background-border-color:rgb(128, 128, 128);  "
    "foreground-color:rgb(0, "
    "0, 0); } \n*:down { background-color:rgb(176, 176, 176); }                           \n*:over { "
    "background-color:rgb(208, 208, 208); }                           \nBar { background-color:rgb(32, 32, "
    "32); "
    "/*margin:2; spacing:2;*/ }        \n";

namespace {

// Position i names bit i of StyledElement::states(), as stateBits tests it.
const Name kStateNames[7] = {Name("enabled"), Name("selected"), Name("down"),   Name("over"),
                             Name("focus"),   Name("input"),    Name("dormant")};

StyleManager::CompiledSimple compile(const SimpleSelector& s) {
    StyleManager::CompiledSimple c;
    // "*" becomes the empty name, which simpleMatches treats as any type.
    c.type = s.type == "*" ? Name() : Name(s.type);
    c.styleClass = s.styleClass;
    c.elementId = s.elementId;
    c.hasStyleClass = s.hasStyleClass;
    c.hasElementId = s.hasElementId;
    c.attributes = s.attributes;
    return c;
}

// Id counts above class, class above attributes, and attributes above type. "Button.ok[a=b]" gives
// 0x10000 + 16 + 1 = 0x10011.
uint32_t specificityOf(const StyleManager::CompiledSimple& c) {
    uint32_t v = 0;
    if (c.hasElementId) v += 0x1000000;
    if (c.hasStyleClass) v += 0x10000;
    v += 16 * uint32_t(c.attributes.size());
    if (!c.type.empty()) v += 1;
    return v;
}

std::shared_ptr<const StyleManager::CompiledSelector> compile(const Selector& s, int line) {
    auto c = std::make_shared<StyleManager::CompiledSelector>();
    c->line = line;
    // An empty chain gives a selector that only carries its line.
    if (s.chain.empty()) return c;
    const SimpleSelector& key = s.chain.back().simple;
    c->key = compile(key);
    // Only the seven known states are recorded; any other state name in the sheet is ignored here.
    // A slot left at 2 is not tested.
    for (const StateSelector& st : key.states)
        for (size_t i = 0; i < 7; ++i)
            if (st.name == kStateNames[i]) c->states[i] = st.negated ? 0 : 1;
    // Ancestors are stored nearest first. Each one takes its child flag from the link that follows
    // it in the chain: for "A::B C", B (nearest) is a descendant-ancestor of C, and A must be B's
    // direct parent.
    for (size_t i = s.chain.size() - 1; i-- > 0;) {
        StyleManager::CompiledSimple a = compile(s.chain[i].simple);
        a.child = s.chain[i + 1].child;
        c->ancestors.push_back(std::move(a));
    }
    c->specificity = specificityOf(c->key);
    for (const auto& a : c->ancestors)
        c->specificity += specificityOf(a);
    // Each tested state adds 256, so "*:over" (256) outranks a bare type "Bar" (1).
    for (uint8_t st : c->states)
        if (st != 2) c->specificity += 256;
    return c;
}

// An explicit attribute wins; otherwise the four built-in names fall back to the element's type,
// class, id and orientation.
StyledElement::AttributeValue attributeOf(const StyledElement& e, const Name& name) {
    StyledElement::AttributeValue v = e.attribute(name);
    if (!std::holds_alternative<std::monostate>(v)) return v;
    if (name.str() == "getClass") return e.typeName();
    if (name.str() == "getStyle") return e.styleClass();
    if (name.str() == "getId") return e.elementId();
    if (name.str() == "isHorizontal") {
        if (auto h = e.isHorizontal()) return *h;
    }
    return std::monostate{};
}

// A missing attribute never matches. A bool attribute matches when the wanted value is "true" or
// "yes" and it is true, or when the value is any other word and it is false.
bool attributeHolds(const AttributeSelector& test, const StyledElement& e) {
    const StyledElement::AttributeValue v = attributeOf(e, test.name);
    if (std::holds_alternative<std::monostate>(v)) return false;
    if (const bool* b = std::get_if<bool>(&v)) {
        const bool wantsTrue = test.value == "true" || test.value == "yes";
        return wantsTrue == *b;
    }
    const std::string& s = std::get<std::string>(v);
    const std::string& t = test.value;
    switch (test.rule) {
    case AttributeSelector::kEquals:
        return s == t;
    case AttributeSelector::kBegins:
        // kBegins compares at most t.size() characters from the start; an empty value always
        // matches.
        return s.compare(0, t.size(), t) == 0;
    case AttributeSelector::kEnds:
        return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
    case AttributeSelector::kContains:
    // Both containment rules behave the same: a substring test.
    case AttributeSelector::kContainsAlso:
        return s.find(t) != std::string::npos;
    case AttributeSelector::kNotEqual:
        return s != t;
    // Reached only when the attribute has a value, so kExists is true then.
    case AttributeSelector::kExists:
        return true;
    }
    return false;
}

bool simpleMatches(const StyleManager::CompiledSimple& c, const StyledElement& e, bool withAttributes) {
    if (c.hasStyleClass && c.styleClass != e.styleClass()) return false;
    if (c.hasElementId && c.elementId != e.elementId()) return false;
    if (!c.type.empty()) {
        const std::string& type = e.typeName();
        const std::string& want = c.type.str();
        if (type != want) {
            // "tree" matches a widget whose type is "tree<...>".
            const size_t angle = type.find('<');
            if (angle == std::string::npos || angle != want.size() || type.compare(0, angle, want) != 0)
                return false;
        }
    }
    if (withAttributes)
        for (const auto& a : c.attributes)
            if (!attributeHolds(a, e)) return false;
    return true;
}

// Walks up from the element: a descendant component searches up the parents for a match, while a
// child component must match the very next parent.
bool ancestorsMatch(const StyleManager::CompiledSelector& s, const StyledElement& e, bool withAttributes) {
    if (s.ancestors.empty()) return true;
    const StyledElement* start = &e;
    for (;;) {
        const StyledElement* current = start;
        const StyledElement* firstMatch = nullptr;
        bool childFailed = false;
        for (size_t i = 0; i < s.ancestors.size(); ++i) {
            const auto& comp = s.ancestors[i];
            const StyledElement* p = current->parentElement();
            if (comp.child) {
                if (!p || !simpleMatches(comp, *p, withAttributes)) {
                    childFailed = true;
                    break;
                }
            } else {
                while (p && !simpleMatches(comp, *p, withAttributes))
                    p = p->parentElement();
                // When a descendant component finds no match above, starting higher cannot help,
                // so the whole selector fails.
                if (!p) return false; // out of ancestors
            }
            current = p;
            if (i == 0) firstMatch = p;
        }
        if (!childFailed) return true;
        // A child relation failed: start again one level above where the first component matched.
        if (s.ancestors.front().child || !firstMatch) return false;
        start = firstMatch;
    }
}

// Yields 1 when every tested state has its required value. For example, req[3] == 1 needs bit 3
// (over) to be set, and req[4] == 0 needs focus to be off.
uint32_t stateBits(const std::array<uint8_t, 7>& req, uint32_t states) {
    for (size_t i = 0; i < 7; ++i) {
        if (req[i] == 2) continue;
        const bool on = states & (1u << i);
        if (on != (req[i] == 1)) return 0;
    }
    return 1;
}

} // namespace

size_t StyleManager::PointerHash::operator()(const StyledElement* p) const noexcept {
    // An FNV-1a hash over the bytes of the pointer value itself, not over the element.
    uint32_t h = 0x811C9DC5u;
    unsigned char bytes[sizeof p];
    std::memcpy(bytes, &p, sizeof p);
    for (unsigned char b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}

StyleManager::StyleManager(StyleResources* resources) : resources_(resources) {}

// Leaves attributes and states out, since both can change between lookups; lookup caches this
// result and tests the rest on each call.
bool StyleManager::matchesStructurally(const CompiledSelector& s, const StyledElement& e) {
    return simpleMatches(s.key, e, false) && ancestorsMatch(s, e, false);
}

bool StyleManager::matches(const CompiledSelector& s, const StyledElement& e) {
    return simpleMatches(s.key, e, true) && ancestorsMatch(s, e, true) && stateBits(s.states, e.states());
}

// Replaces every rule the manager held: merge starts from empty. On a parse failure nothing
// changes.
bool StyleManager::loadString(std::string_view text, const std::string& name) {
    StyleParser2 parser(resources_);
    if (!parser.processString(text, name)) return false;
    merge(parser.rules());
    return true;
}

bool StyleManager::loadStylesheet(const std::string& resourceName) {
    if (!resources_) return false;
    StyleParser2 parser(resources_);
    // A stream that cannot be opened or a sheet that fails to parse both fall through to the
    // built-in sheet of the same name.
    if (auto stream = resources_->stylesheetStream(resourceName)) {
        if (parser.processStream(*stream, resourceName)) {
            merge(parser.rules());
            return true;
        }
    }
    // A skin's sheet that cannot be read or does not parse would leave the window without its look: each
    // of its errors is the user's to see, and the built-in sheet of that name takes its place.
    auto builtIn = resources_->builtInStylesheetStream(resourceName);
    // Without a built-in sheet, the failure is returned without reporting the parser's errors.
    if (!builtIn) return false;
    for (const StyleParser2::Error& e : parser.errors())
        resources_->reportSheetProblem(e.sheet, e.line, e.message);
    StyleParser2 fallback(resources_);
    // If the built-in sheet fails too, the manager keeps its previous rules.
    if (!fallback.processStream(*builtIn, resourceName)) return false;
    merge(fallback.rules());
    return true;
}

void StyleManager::addEntry(const Name& property, const std::shared_ptr<const CompiledSelector>& selector,
                            const ValueWithUnit& v) {
    // In source order; merge sorts each list once at the end.
    entries_[property].push_back(Entry{selector, v});
}

void StyleManager::merge(const std::vector<StyleRule>& rules) {
    // The cache holds addresses of entries in these lists, so it must go when the lists are
    // rebuilt.
    entries_.clear();
    cache_.clear();
    mergeDiagnostics_.clear();
    for (const StyleRule& rule : rules) {
        std::vector<std::shared_ptr<const CompiledSelector>> selectors;
        for (const Selector& s : rule.selectors)
            selectors.push_back(compile(s, rule.line));
        for (const PropertyDeclaration& d : rule.declarations)
            for (const auto& s : selectors)
                addEntry(d.name, s, d.value);
        addCompounds(rule, selectors);
    }
    // Descending specificity, source order among equals: a stable sort of each list gives what inserting
    // every entry after those of greater or equal specificity gave, in n log n.
    for (auto& [property, list] : entries_)
        std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
            return a.selector->specificity > b.selector->specificity;
        });
}

// Gathers one rule's picture, offset and font declarations into derived entries ("picture",
// "dye-mask-picture", "picture-displacement", "text-displacement", "font"). Each derived entry is
// added once per selector, alongside the plain entries. Within the rule, later declarations
// overwrite earlier ones.
void StyleManager::addCompounds(const StyleRule& rule,
                                const std::vector<std::shared_ptr<const CompiledSelector>>& selectors) {
    const auto add = [&](const char* name, const ValueWithUnit& v) {
        for (const auto& s : selectors)
            addEntry(Name(name), s, v);
    };
    // A declaration with the right name and unit but another value type is the sheet's error: reported, and
    // left out of the compound.
    const auto wrongType = [&](const PropertyDeclaration& d) {
        const std::string message = "property " + d.name.str() + " has a value of the wrong type";
        const std::string& sheet = rule.sheet.empty() ? kUnnamedSheet : rule.sheet;
        reportStyleDiagnostic(sheet, rule.line, message);
        mergeDiagnostics_.push_back({sheet, rule.line, message});
    };
    const auto sizeUnit = [](Property::eUnit u) { return u == Property::kNoUnit || u == Property::kPixels; };

    struct PictureParts {
        bool named = false;
        std::string name;
        UIA::PictureProperties properties;
    } picture, mask;
    bool pictureDisplaced = false, textDisplaced = false;
    UIA::Point pictureOffset, textOffset;
    // Font changes start from the resources' default description, so touched fields can be
    // compared with it at the end.
    UIA::FontDescription font = resources_ ? resources_->defaultFontDescription() : UIA::FontDescription{};
    const UIA::FontDescription defaultFont = font;
    bool fontNamed = false, fontTouched = false;

    for (const PropertyDeclaration& d : rule.declarations) {
        const std::string& n = d.name.str();
        const auto& v = d.value.value;
        const Property::eUnit u = d.value.unit;
        const int32_t* i = std::get_if<int32_t>(&v);
        const std::string* s = std::get_if<std::string>(&v);
        const auto needInt = [&](auto apply) {
            if (i)
                apply(*i);
            else
                wrongType(d);
        };
        // "image: no" marks the picture as named with an empty name, which yields an entry holding
        // an empty LazyPicture.
        if ((n == "image" || n == "dye-mask") &&
            (u == Property::kUrl || (u == Property::kIdentifier && s && *s == "no"))) {
            PictureParts& p = n == "image" ? picture : mask;
            if (!s) {
                wrongType(d);
                continue;
            }
            p.named = true;
            p.name = u == Property::kUrl ? *s : std::string();
        } else if (n == "animations" && u == Property::kNoUnit) {
            needInt([&](int32_t x) { picture.properties.setAnimationCount(x); });
        } else if (n == "dye-mask-animations" && u == Property::kNoUnit) {
            needInt([&](int32_t x) { mask.properties.setAnimationCount(x); });
        } else if (n == "fixed" && sizeUnit(u)) {
            // "fixed" sets all four edges, both axes, on the image and the dye mask alike.
            needInt([&](int32_t x) {
                for (auto* p : {&picture.properties, &mask.properties}) {
                    p->setFixedTop(x), p->setFixedBottom(x), p->setFixedLeft(x), p->setFixedRight(x);
                    p->setFixedVertical(true), p->setFixedHorizontal(true);
                }
            });
        } else if ((n == "fixed-top" || n == "fixed-bottom") && sizeUnit(u)) {
            needInt([&](int32_t x) {
                for (auto* p : {&picture.properties, &mask.properties}) {
                    n == "fixed-top" ? p->setFixedTop(x) : p->setFixedBottom(x);
                    p->setFixedVertical(true);
                }
            });
        } else if ((n == "fixed-left" || n == "fixed-right") && sizeUnit(u)) {
            needInt([&](int32_t x) {
                for (auto* p : {&picture.properties, &mask.properties}) {
                    n == "fixed-left" ? p->setFixedLeft(x) : p->setFixedRight(x);
                    p->setFixedHorizontal(true);
                }
            });
        } else if ((n == "relative-left" || n == "relative-top") && sizeUnit(u)) {
            needInt([&](int32_t x) {
                (n == "relative-left" ? pictureOffset.x : pictureOffset.y) = x, pictureDisplaced = true;
            });
        } else if ((n == "foreground-relative-left" || n == "foreground-relative-top") && sizeUnit(u)) {
            needInt([&](int32_t x) {
                (n == "foreground-relative-left" ? textOffset.x : textOffset.y) = x, textDisplaced = true;
            });
        } else if (n == "font-size" && sizeUnit(u)) {
            // "font-size" accepts only an integer, with no unit or with px.
            needInt([&](int32_t x) { font.size = x, fontTouched = true; });
        } else if (n == "font-hinting" && u == Property::kBoolean) {
            if (const bool* b = std::get_if<bool>(&v)) {
                font.styleFlags =
                    *b ? (font.styleFlags | UIA::kFontHinting) : (font.styleFlags & ~UIA::kFontHinting);
                fontTouched = true;
            } else {
                wrongType(d);
            }
        } else if (n == "font-style" && u == Property::kIdentifier && s) {
            // Flags are only added, never cleared; an unknown word changes no flag but still
            // counts as a font change.
            if (*s == "bold") font.styleFlags |= UIA::kFontBold;
            if (*s == "italic") font.styleFlags |= UIA::kFontItalic;
            if (*s == "underline") font.styleFlags |= UIA::kFontUnderline;
            fontTouched = true;
        } else if ((n == "font-name" && u == Property::kUrl) ||
                   (n == "font-family" && u == Property::kIdentifier)) {
            if (!s) {
                wrongType(d);
                continue;
            }
            // A name replaces any resource id, and "font-resid" below clears the name; whichever
            // comes later in the rule wins.
            font.name = *s;
            font.resourceId = 0;
            font.styleFlags = n == "font-family" ? (font.styleFlags | UIA::kFontFromFamily)
                                                 : (font.styleFlags & ~UIA::kFontFromFamily);
            fontNamed = true;
        } else if (n == "font-resid" && u == Property::kNoUnit) {
            needInt([&](int32_t x) { font.resourceId = x, font.name.clear(), fontNamed = true; });
        }
    }

    for (auto* p : {&picture, &mask}) {
        if (!p->named) continue;
        auto lazy = std::make_shared<UIA::LazyPicture>();
        // With no resources or for "no", the entry still appears, holding an empty LazyPicture.
        if (!p->name.empty() && resources_) *lazy = resources_->picture(p->name, p->properties);
        add(p == &picture ? "picture" : "dye-mask-picture", {PictureRef(lazy), Property::kNoUnit});
    }
    if (pictureDisplaced) add("picture-displacement", {pictureOffset, Property::kPixels});
    if (textDisplaced) add("text-displacement", {textOffset, Property::kPixels});
    // A named font always yields an entry. Size, hinting or style alone do so only when they
    // differ from the default: "font-size: 12" with a default size of 12 adds nothing.
    if (resources_ && (fontNamed || (fontTouched && !(font == defaultFont)))) {
        if (FontRef f = resources_->font(font)) add("font", {f, Property::kNoUnit});
    }
}

const std::vector<StyleManager::Entry>* StyleManager::entries(const Name& property) const {
    const auto it = entries_.find(property);
    return it == entries_.end() ? nullptr : &it->second;
}

// Structural candidates are cached per element and property, in specificity order. The first one
// whose attributes, ancestors and states also hold wins. The returned pointer lives until the next
// merge.
const ValueWithUnit* StyleManager::lookup(const StyledElement& element, const Name& property) {
    Candidates& candidates = cache_[&element];
    auto it = candidates.find(property);
    if (it == candidates.end()) {
        std::vector<const Entry*> list;
        if (const auto* all = entries(property))
            for (const Entry& e : *all)
                if (matchesStructurally(*e.selector, element)) list.push_back(&e);
        // An empty candidate list is cached as well, so an unmatched property is not scanned
        // again.
        it = candidates.emplace(property, std::move(list)).first;
    }
    for (const Entry* e : it->second)
        if (simpleMatches(e->selector->key, element, true) && ancestorsMatch(*e->selector, element, true) &&
            stateBits(e->selector->states, element.states()))
            return &e->value;
    return nullptr;
}

// Unlike lookup, this uses no cache and returns every fully matching entry of every property, not
// only the winners.
std::vector<std::pair<Name, const StyleManager::Entry*>>
StyleManager::entriesMatching(const StyledElement& element) const {
    std::vector<std::pair<Name, const Entry*>> out;
    for (const auto& [name, list] : entries_)
        for (const Entry& e : list)
            if (matches(*e.selector, element)) out.emplace_back(name, &e);
    return out;
}

int StyleManager::ruleLine(const StyledElement& element, const Name& property) {
    const ValueWithUnit* v = lookup(element, property);
    // Finds the winning entry by the address of its value; 0 means no rule sets the property.
    if (const auto* list = v ? entries(property) : nullptr)
        for (const Entry& e : *list)
            if (&e.value == v) return e.selector->line;
    return 0;
}

// The cache is keyed by address, so an element must be forgotten before it goes away. Otherwise a
// new element at the same address would inherit its candidates.
void StyleManager::forget(const StyledElement* element) {
    cache_.erase(element);
}

} // namespace Weft
