#pragma once
// What the style manager needs of a styled element (a widget): identity, attributes, states and parent.
#include "weft/style/Name.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace Weft {

class StyleManager;

class StyledElement {
public:
    // The seven states, in the order of the state table.
    enum State : uint32_t {
        kStateEnabled = 1u << 0,
        kStateSelected = 1u << 1,
        kStateDown = 1u << 2,
        kStateOver = 1u << 3,
        kStateFocus = 1u << 4,
        kStateInput = 1u << 5,
        kStateDormant = 1u << 6,
    };
    // Not present, a bool, or a string.
    using AttributeValue = std::variant<std::monostate, bool, std::string>;

    virtual ~StyledElement() = default;
    virtual const std::string& typeName() const = 0;
    virtual const std::string& elementId() const = 0;
    virtual const std::string& styleClass() const = 0;
    // From the element's own attribute map only.
    virtual AttributeValue attribute(const Name& name) const = 0;
    // The built-in "isHorizontal": only elements with an orientation have it.
    virtual std::optional<bool> isHorizontal() const { return std::nullopt; }
    virtual uint32_t states() const = 0;
    virtual const StyledElement* parentElement() const = 0;
    // The style manager of the element's window context (or the application's default); null when the
    // element is not attached to one.
    virtual StyleManager* styleManager() const = 0;
};

} // namespace Weft
