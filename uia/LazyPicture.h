#pragma once
// A named picture of a stylesheet, loaded only when first asked for at a display scale factor, and then
// kept for that factor.
#include "uia/Picture.h"

#include <functional>
#include <map>
#include <memory>

namespace UIA {

class LazyPicture {
public:
    using Loader = std::function<std::shared_ptr<const Picture>(float factor)>;

    LazyPicture() = default;
    explicit LazyPicture(Loader loader) : loader_(std::move(loader)) {}

    bool isSet() const { return bool(loader_) || !cache_.empty(); }
    // The picture for the factor, or null: the loader's picture for that factor, else the 1.0 picture
    // enlarged by nearest neighbour.
    const Picture* lookup(float factor);

private:
    Loader loader_;
    std::map<float, std::shared_ptr<const Picture>> cache_;
};

} // namespace UIA
