#pragma once
#include "gp/src/common/ResourceStorage.h"
#include "gp/src/common/Stream.h"

namespace GP {

// A stream over an embedded resource of its own.
class ResourceStream final : public Stream {
public:
    ResourceStream() : Stream(&resource_) {}

    bool open(const ResourceModule& module, const ResourceName& name, std::string_view type) {
        return resource_.open(module, name, type);
    }

    std::span<const uint8_t> lastingBytes() const { return resource_.lastingBytes(); }

private:
    ResourceStorage resource_;
};

} // namespace GP
