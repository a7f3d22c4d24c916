#pragma once
#include "gp/src/common/IStorage.h"
#include "gp/src/common/MemoryStorage.h"
#include "gp/src/common/ResourceModule.h"

#include <cstdint>
#include <memory>
#include <span>

namespace GP {

// An embedded resource, read through a memory view of its bytes.
class ResourceStorage final : public IStorage {
public:
    ~ResourceStorage() override { close(); }

    // False, with the "cannot resolve resource" diagnostic, when the module has no such resource.
    bool open(const ResourceModule& module, const ResourceName& name, std::string_view type);
    void close();

    uint32_t read(void* destination, uint32_t length) override;
    uint32_t write(const void* source, uint32_t length) override;
    int64_t tell64() override;
    void seek64(int64_t offset, int origin) override;

    // The whole resource when it belongs to the executable's own bundle, whose bytes last as long as the
    // program (a reader may keep a view of them in place of a copy); empty otherwise.
    std::span<const uint8_t> lastingBytes() const { return lasting_; }

private:
    std::unique_ptr<MemoryStorage> inner_;
    std::span<const uint8_t> lasting_;
};

} // namespace GP
