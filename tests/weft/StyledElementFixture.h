/*
 * TestElement answers every StyledElement query from public fields that a test sets directly, so a
 * test can change an id, class, attribute or state between lookups without notifying anyone. Its
 * parent is a plain pointer that must outlive the child. Its destructor tells the manager to
 * forget it.
 */
#pragma once
// A plain styled element for the style system's tests.
#include "weft/style/StyleManager.h"

#include <map>
#include <optional>
#include <string>

struct TestElement : Weft::StyledElement {
    TestElement(std::string t, Weft::StyleManager* m, const TestElement* p = nullptr)
        : type(std::move(t)), manager(m), parent(p) {}
    ~TestElement() override {
        // Without this call, a later element built at the same address could be answered from this
        // one's cached candidates.
        if (manager) manager->forget(this);
    }
    const std::string& typeName() const override { return type; }
    const std::string& elementId() const override { return id; }
    const std::string& styleClass() const override { return cls; }
    // A missing attribute gives a default-constructed AttributeValue rather than an error.
    AttributeValue attribute(const Weft::Name& n) const override {
        const auto it = attributes.find(n.str());
        return it == attributes.end() ? AttributeValue{} : it->second;
    }
    std::optional<bool> isHorizontal() const override { return horizontal; }
    uint32_t states() const override { return stateBits; }
    const StyledElement* parentElement() const override { return parent; }
    Weft::StyleManager* styleManager() const override { return manager; }

    std::string type, id, cls;
    std::map<std::string, AttributeValue> attributes;
    std::optional<bool> horizontal;
    // Elements start enabled, so selectors with :!enabled only match once a test clears this bit.
    uint32_t stateBits = kStateEnabled;
    Weft::StyleManager* manager;
    const TestElement* parent;
};
