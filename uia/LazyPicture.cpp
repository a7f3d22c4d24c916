/*
 * Pictures are cached per factor: one the loader cannot give is made from the 1.0 picture by
 * scaling, and a measure comes from the cache, then the measurer's remembered answers, then a
 * loaded picture.
 */
#include "uia/LazyPicture.h"

namespace UIA {

const Picture* LazyPicture::lookup(float factor) {
    if (const auto it = cache_.find(factor); it != cache_.end()) return it->second.get();
    if (loader_) {
        if (auto picture = loader_(factor)) return (cache_[factor] = std::move(picture)).get();
    }
    // Reached only when the loader gave nothing for this factor; at 1.0 it is not asked a second
    // time, so a missing 1.0 picture stays null.
    std::shared_ptr<const Picture> base;
    if (const auto it = cache_.find(1.0f); it != cache_.end()) {
        base = it->second;
    } else if (loader_ && factor != 1.0f) {
        base = loader_(1.0f);
        if (base) cache_[1.0f] = base;
    }
    if (!base) return nullptr;
    std::shared_ptr<const Picture> scaled = base->createScaled(factor, true);
    return (cache_[factor] = std::move(scaled)).get();
}

std::optional<LazyPicture::Measure> LazyPicture::measure(float factor) {
    if (!cache_.count(factor) && measurer_) {
        // Styles are applied again on every change of state: the header is read once.
        if (const auto it = measures_.find(factor); it != measures_.end()) return it->second;
        // An empty answer from the measurer is not remembered, and the picture is then loaded.
        if (auto m = measurer_(factor)) return measures_[factor] = *m;
    }
    const Picture* p = lookup(factor);
    if (!p || p->empty()) return std::nullopt;
    return Measure{p->frameWidth(), p->frameHeight(), p->fixedFlags()};
}

} // namespace UIA
