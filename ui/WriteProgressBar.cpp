#include "ui/WriteProgressBar.h"

#include <algorithm>

WriteProgressBar::WriteProgressBar() {
    fill_ = Weft::Widget::create<Weft::Bar>();
    fill_->setOrientation(kLeftToRight); // a bar paints its colours once it has an orientation
    // Sized here, not by the bar's layout: its length is the fraction's.
    fill_->setExcludedFromLayout(true);
    addChild(fill_, Weft::Name("FirmwareUpdaterProgressBarFill"));
}

void WriteProgressBar::setPermille(int permille) {
    permille = std::clamp(permille, 0, 1000);
    if (permille == permille_) return;
    permille_ = permille;
    arrange();
    invalidate();
}

void WriteProgressBar::arrange() {
    Bar::arrange();
    const Weft::Margins& m = margins();
    const int32_t inner = std::max(0, width() - m.left - m.right);
    fill_->setPosition(m.left, m.top);
    fill_->setSize(int32_t(int64_t(inner) * permille_ / 1000), std::max(0, height() - m.top - m.bottom));
}
