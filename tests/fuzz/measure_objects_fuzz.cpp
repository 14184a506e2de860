// Measurement object files (".oqmo", the user's drawings): Workspace::loadObjects, as the
// measurement plug-in opens a file the user chose, followed by what the program then does with
// the objects: undo and redo, a hit test, a view turn, the measurands of the CSV export.
//
// Promises checked beyond the sanitizers: nothing throws, and the objects read, written again,
// read back to the same file.

#include "fuzz_support.h"
#include "measure_link.h"

#include "helper/utf8.h"
#include "plugins/measure/core/csv_export.h"
#include "plugins/measure/core/workspace.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::filesystem::path file;
std::shared_ptr<fuzzsupport::FixedFormatLink> device_link;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    fuzzsupport::use_scratch_home();
    file = fuzzsupport::scratch() / "drawing \xc3\xa4.oqmo";
    device_link = std::make_shared<fuzzsupport::FixedFormatLink>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::write_input(file, data, size);
    // Not bound to a device: a bound workspace writes its configuration when it goes.
    Dodadar::Workspace workspace(nullptr, device_link);
    workspace.loadObjects(file.string());

    const std::string text = workspace.objectsToJson();
    if (text.empty())
        fuzzsupport::fail("the objects read cannot be written again");
    Dodadar::Workspace again(nullptr, device_link);
    if (!again.objectsFromJson(text) || again.objectsToJson() != text)
        fuzzsupport::fail("the objects written from those read do not read back the same");

    static_cast<void>(Dodadar::csvText(workspace.objects(), "mm"));
    workspace.undo();
    workspace.redo();
    static_cast<void>(workspace.hitTest({320.f, 240.f}, true));
    workspace.setViewTransform(90.f, true, false);
    workspace.toRelative(480.f, 640.f, true);
    workspace.fromRelative(480.f, 640.f);
    static_cast<void>(Dodadar::csvText(workspace.objects(), "mm"));
    return 0;
}
