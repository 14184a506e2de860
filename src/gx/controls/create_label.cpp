/*
 * Makes labels attached to a context's root and records them in one mutex-guarded, process-wide
 * list, whose weak references do not prolong a label's life.
 */
#include "gx/controls/create_label.h"

#include "gx/controls/label.h"
#include "gx/controls/truncate.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace cvngx {

namespace {

// Frame threads make labels too (into recorded frames), so the list has its own lock.
struct ControlList {
    std::mutex mutex;
    std::vector<std::weak_ptr<Control>> controls;
};

ControlList& controlList()
{
    // Built on first use; the language makes this initialisation safe when several threads arrive
    // together.
    static ControlList list;
    return list;
}

void addToControlList(const std::shared_ptr<Control>& control)
{
    ControlList& list = controlList();
    std::lock_guard lock(list.mutex);
    std::erase_if(list.controls, [](const std::weak_ptr<Control>& c) { return c.expired(); });
    list.controls.push_back(control);
}


} // namespace

std::shared_ptr<Label> createLabel(GuiContext* context, float x, float y, int32_t width, int32_t height,
                                   const std::wstring& text)
{
    // Checked up front because attach would otherwise find no root and leave the label without a
    // parent.
    if (!context)
        throw std::invalid_argument("createLabel: no GUI context");
    auto label = makeControl<Label>(context, truncateToInt(x), truncateToInt(y), width, height, text, nullptr);
    addToControlList(label);
    return label;
}

size_t controlListSize()
{
    ControlList& list = controlList();
    std::lock_guard lock(list.mutex);
    // Counts labels that have expired since the last addition too, as only adding sweeps the list.
    return list.controls.size();
}

} // namespace cvngx
