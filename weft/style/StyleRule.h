#pragma once
// What the stylesheet parser produces: rules of selectors and property declarations.
#include "weft/style/Name.h"
#include "weft/style/Property.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Weft {

struct AttributeSelector {
    enum eRule : int32_t {
        kExists = 0,
        kContainsAlso = 1,
        kEquals = 2,
        kBegins = 3,
        kEnds = 4,
        kContains = 5,
        kNotEqual = 6
    };
    Name name;
    eRule rule = kEquals;
    std::string value;
};

struct StateSelector {
    bool negated = false;
    Name name;
};

struct SimpleSelector {
    std::string type; // an identifier or "*"
    std::string templateArgument;
    std::string styleClass;
    std::string elementId;
    bool hasStyleClass = false;
    bool hasElementId = false;
    std::vector<AttributeSelector> attributes;
    std::vector<StateSelector> states;
};

// A chain of simple selectors; every one after the first carries its relation to the one before it.
struct Selector {
    struct Link {
        bool child = false; // "::" (true) or whitespace (false)
        SimpleSelector simple;
    };
    std::vector<Link> chain;
};

struct PropertyDeclaration {
    Name name;
    ValueWithUnit value;
};

struct StyleRule {
    std::vector<Selector> selectors;
    std::vector<PropertyDeclaration> declarations;
    int line = 0;
    std::string sheet; // the stylesheet it was read from (an import's own name)
};

} // namespace Weft
