#pragma once
// One block of text drawn with one alignment.
#include "weft/core/TextPanel.h"

namespace Weft {

class Label : public TextPanel<Label> {
public:
    const Name& getClass() const override;
    // Installs the label's painting, then sets the text and the style class.
    void init(const std::string& text, const Name& styleClass);
};

} // namespace Weft
