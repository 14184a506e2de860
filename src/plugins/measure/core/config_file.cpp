#include "plugins/measure/core/config_file.h"

#include "helper/device_file_name.h"
#include "helper/utf8.h"
#include "plugins/measure/core/json_values.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace Dodadar {

namespace {

using nlohmann::json;
using namespace json_values;

std::shared_ptr<Configuration> magnificationFromJson(const json& m)
{
    const std::wstring name = helper::utf8_to_wide(text(member(m, "name")));
    const double dots = number(member(m, "dots-per-unit"));
    const std::wstring unit = helper::utf8_to_wide(text(member(m, "unit")));
    const int32_t decimals = int32(member(m, "decimal-planes"));
    // Zero, negative, denormal or non-finite dots per unit make every length infinite or
    // meaningless and the scale bar's search endless: such a calibration is not kept.
    const float kept = Configuration::isValidDotsPerUnit(dots) ? static_cast<float>(dots)
                                                               : Configuration::defaultDotsPerUnit;
    return std::make_shared<Configuration>(name, kept, unit, decimals);
}

std::shared_ptr<Microscope> microscopeFromJson(const json& m)
{
    const std::wstring name = helper::utf8_to_wide(text(member(m, "name")));
    const std::wstring selected = helper::utf8_to_wide(text(member(m, "selected-magnification")));
    const json& list = member(m, "magnifications");
    std::vector<std::shared_ptr<Configuration>> magnifications;
    std::shared_ptr<Configuration> match;
    if (list.is_array()) {
        for (const json& element : list) {
            auto magnification = magnificationFromJson(element);
            if (magnification->name() == selected)
                match = magnification; // the last of equal names wins
            magnifications.push_back(std::move(magnification));
        }
    }
    if (magnifications.empty())
        throw std::runtime_error("magnifications array length is zero.");
    auto microscope = std::make_shared<Microscope>(name, magnifications);
    microscope->setSelectedMagnification(match ? match : magnifications.front());
    return microscope;
}

} // namespace

std::string sanitiseDeviceName(const cvn_imagesource::DeviceID& device)
{
    return helper::wide_to_utf8(helper::clean_file_base(device.display_name()));
}

std::string configFileName(const cvn_imagesource::DeviceID& device)
{
    return "measure-config-" + sanitiseDeviceName(device) + ".json";
}

std::string configToJson(const MicroscopeSet& set)
{
    json microscopes = json::array();
    for (const auto& microscope : set.microscopes) {
        json magnifications = json::array();
        for (const auto& m : microscope->magnifications()) {
            json entry = json::object();
            entry["decimal-planes"] = m->decimalPlanes();
            // Widened, so the shortest text of the double reads back to the same float.
            entry["dots-per-unit"] = static_cast<double>(m->dotsPerUnit());
            entry["name"] = helper::wide_to_utf8(m->name());
            entry["unit"] = helper::wide_to_utf8(m->unitText());
            magnifications.push_back(std::move(entry));
        }
        const auto selected = microscope->selectedMagnification();
        json entry = json::object();
        entry["magnifications"] = std::move(magnifications);
        entry["name"] = helper::wide_to_utf8(microscope->name());
        entry["selected-magnification"] = selected ? helper::wide_to_utf8(selected->name()) : std::string();
        microscopes.push_back(std::move(entry));
    }
    json root = json::object();
    root["microscopes"] = std::move(microscopes);
    root["selected-microscope"] = set.selected ? helper::wide_to_utf8(set.selected->name()) : std::string();
    return root.dump(4);
}

MicroscopeSet configFromJson(const std::string& source)
{
    const json root = json::parse(source);
    const std::wstring selected = helper::utf8_to_wide(text(member(root, "selected-microscope")));
    const json& list = member(root, "microscopes");
    MicroscopeSet set;
    if (list.is_array()) {
        for (const json& element : list) {
            auto microscope = microscopeFromJson(element);
            if (microscope->name() == selected)
                set.selected = microscope; // the last of equal names wins
            set.microscopes.push_back(std::move(microscope));
        }
    }
    if (set.microscopes.empty())
        throw std::runtime_error("microscope array size is zero.");
    // A name that matches none selects the first: the selection is always one of the list.
    if (!set.selected)
        set.selected = set.microscopes.front();
    return set;
}

} // namespace Dodadar
