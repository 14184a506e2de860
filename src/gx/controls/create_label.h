#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cvngx {

class GuiContext;
class Label;

// The toolkit's way to make a free-standing label: at (x, y) truncated to whole pixels, in the
// skin's "label" style, parented to the context's root. The label is also listed in the
// process-wide list of controls. Any thread may call it for a context of its own (labels drawn
// into recorded frames). Throws std::invalid_argument without a context.
std::shared_ptr<Label> createLabel(GuiContext* context, float x, float y, int32_t width, int32_t height,
                                   const std::wstring& text);

// The entries of the process-wide list of controls: weak references, of which the expired ones
// are dropped whenever a label is added, so the list stays as long as the labels that exist.
size_t controlListSize();

} // namespace cvngx
