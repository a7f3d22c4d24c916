#pragma once
// The container widget: places its children one after another along one axis, gives each the breadth of
// the other axis (within the child's bounds), and can let one child take the remaining length.
#include "weft/core/WidgetTemplate.h"

namespace Weft {

class Bar : public WidgetTemplate<Bar> {
public:
    enum Orientation : int32_t {
        kLeftToRight = 1,
        kRightToLeft = 4096,
        kTopToBottom = 16,
        kBottomToTop = 256,
    };

    Bar() = default;
    const Name& getClass() const override;
    std::optional<bool> isHorizontal() const override { return horizontal(); }

    // Also sets the bar's style class when one is given.
    void setOrientation(int32_t orientation, const Name& styleClass = Name());
    int32_t orientation() const { return orientation_; }
    bool horizontal() const { return orientation_ == kLeftToRight || orientation_ == kRightToLeft; }
    void setSpacing(int32_t spacing);
    int32_t spacing() const { return spacing_; }
    // -1 (or any index outside the children) for none.
    void setFlexibleChild(int32_t index);
    int32_t flexibleChild() const { return flexible_; }
    // The bar's breadth follows its largest child.
    void setAutomaticBreadth(bool on);
    bool automaticBreadth() const { return autoBreadth_; }
    // The bar's length follows the sum of its children.
    void setAutomaticLength(bool on);
    bool automaticLength() const { return autoLength_; }

protected:
    // "spacing", the widget's own reads, then the layout contradictions of automatic sizes.
    void applyStyle() override;
    void layoutChildren() override;
    void arrange() override;

private:
    Widget* flexibleWidget() const;

    int32_t orientation_ = kTopToBottom;
    int32_t spacing_ = 0;
    int32_t flexible_ = -1;
    bool autoBreadth_ = false;
    bool autoLength_ = false;
};

} // namespace Weft
