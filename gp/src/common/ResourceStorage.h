#pragma once
#include "gp/src/common/IStorage.h"
#include "gp/src/common/MemoryStorage.h"
#include "gp/src/common/ResourceModule.h"

#include <memory>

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

private:
    std::unique_ptr<MemoryStorage> inner_;
};

} // namespace GP
