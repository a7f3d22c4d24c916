#pragma once
// The bar of the Updating screen: a trough and a fill whose length is the share of the work done, the bytes
// sent while a write moves them, the time waited against its bound while the unit works alone. The
// stylesheet gives both their colours and the trough its size; the fill takes the trough's inner height.
#include "weft/core/Bar.h"

#include <memory>

class WriteProgressBar : public Weft::Bar {
public:
    WriteProgressBar();
    // 0 to 1000, clamped (the window gives whole percents of the bytes, and a wait's share by the second).
    void setPermille(int permille);
    int permille() const { return permille_; }

protected:
    void arrange() override;

private:
    std::shared_ptr<Weft::Bar> fill_;
    int permille_ = 0;
};
