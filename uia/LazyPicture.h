#pragma once
// A named picture of a stylesheet, loaded only when first asked for at a display scale factor, and then
// kept for that factor. Its frame size may be asked for without loading it, where a measurer can tell.
#include "uia/Picture.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace UIA {

class LazyPicture {
public:
    using Loader = std::function<std::shared_ptr<const Picture>(float factor)>;
    // What a layout needs of a picture: one frame's size and the fixed flags.
    struct Measure {
        int32_t frameWidth = 0, frameHeight = 0, fixedFlags = 0;
        friend bool operator==(const Measure&, const Measure&) = default;
    };
    // The measure at a factor without decoding the picture, or nothing when it cannot be told so.
    using Measurer = std::function<std::optional<Measure>(float factor)>;

    LazyPicture() = default;
    explicit LazyPicture(Loader loader, Measurer measurer = {})
        : loader_(std::move(loader)), measurer_(std::move(measurer)) {}

    bool isSet() const { return bool(loader_) || !cache_.empty(); }
    // The picture for the factor, or null: the loader's picture for that factor, else the 1.0 picture
    // enlarged by nearest neighbour.
    const Picture* lookup(float factor);
    // The measure of the picture at the factor: of the picture held for it, else from the measurer, else
    // of the picture loaded now; nothing for a picture that cannot be had or is empty.
    std::optional<Measure> measure(float factor);

private:
    Loader loader_;
    Measurer measurer_;
    std::map<float, std::shared_ptr<const Picture>> cache_;
    std::map<float, Measure> measures_; // what the measurer told, for pictures not loaded
};

} // namespace UIA
