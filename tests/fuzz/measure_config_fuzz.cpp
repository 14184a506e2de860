// The measurement configuration file (a camera's microscopes, magnifications and calibrations):
// Workspace::loadConfig of a workspace bound to a camera, as the measurement plug-in reads it
// when a device is bound.
//
// Promises checked beyond the sanitizers: loading never throws; afterwards there is at least
// one microscope, one of them is selected, every one has a selected magnification and every
// calibration is a usable number; and the configuration written again reads back the same.

#include "fuzz_support.h"
#include "measure_link.h"

#include "helper/utf8.h"
#include "plugins/measure/core/config_file.h"
#include "plugins/measure/core/configuration.h"
#include "plugins/measure/core/workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const cvn_imagesource::DeviceID device{L"SimCam C2592", L"1a2b3c4d"};
std::filesystem::path file;
std::unique_ptr<Dodadar::Workspace> workspace;

void check(const Dodadar::MicroscopeSet& set)
{
    if (set.microscopes.empty() || !set.selected)
        fuzzsupport::fail("no microscope, or none selected, after reading a configuration");
    if (std::find(set.microscopes.begin(), set.microscopes.end(), set.selected) == set.microscopes.end())
        fuzzsupport::fail("the selected microscope is not among the microscopes");
    for (const auto& m : set.microscopes) {
        const auto magnifications = m->magnifications();
        const auto selected = m->selectedMagnification();
        if (magnifications.empty() || !selected)
            fuzzsupport::fail("a microscope without magnifications, or with none selected");
        for (const auto& c : magnifications) {
            const float dots = c->dotsPerUnit();
            if (!std::isfinite(dots) || dots < Dodadar::Configuration::minDotsPerUnit)
                fuzzsupport::fail("a calibration read is not a usable number of dots per unit");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    const auto settings = fuzzsupport::use_scratch_home();
    file = settings / helper::to_path(helper::utf8_to_wide(Dodadar::configFileName(device)));
    workspace = std::make_unique<Dodadar::Workspace>(nullptr, std::make_shared<fuzzsupport::FixedFormatLink>());
    workspace->setDevice(device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::write_input(file, data, size);
    workspace->loadConfig();

    Dodadar::MicroscopeSet set{workspace->microscopes(), workspace->selectedMicroscope()};
    check(set);
    const std::string text = Dodadar::configToJson(set);
    if (Dodadar::configToJson(Dodadar::configFromJson(text)) != text)
        fuzzsupport::fail("the configuration written from the one read does not read back the same");
    return 0;
}
