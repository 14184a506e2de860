#include "plugins/measure/core/config_file.h"

#include "helper/damaged_file.h"
#include "helper/device_file_name.h"
#include "helper/utf8.h"
#include "plugins/measure/core/json_values.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace Dodadar {

namespace {

using nlohmann::json;
using namespace json_values;

// The member read by `read`; a value it cannot take throws, naming its key (a path such as
// "microscopes/0/magnifications/1/dots-per-unit"), so that the user finds it in the file kept.
template <class Read>
auto field(const json& object, const std::string& where, const char* key, const char* expected, Read read)
{
    const json& value = member(object, key);
    try {
        return read(value);
    } catch (const std::exception&) {
        throw std::runtime_error("measure-config: " + helper::DroppedValues::describe(where + key, value, expected));
    }
}

std::wstring textField(const json& object, const std::string& where, const char* key)
{
    return helper::utf8_to_wide(field(object, where, key, "a text", [](const json& v) { return text(v); }));
}

std::shared_ptr<Configuration> magnificationFromJson(const json& m, const std::string& where)
{
    const std::wstring name = textField(m, where, "name");
    const double dots = field(m, where, "dots-per-unit", "a number", [](const json& v) { return number(v); });
    const std::wstring unit = textField(m, where, "unit");
    const int32_t decimals = field(m, where, "decimal-planes", "a number", [](const json& v) { return int32(v); });
    // Zero, negative, denormal or non-finite dots per unit make every length infinite or
    // meaningless and the scale bar's search endless: such a calibration is not kept.
    const float kept = Configuration::isValidDotsPerUnit(dots) ? static_cast<float>(dots)
                                                               : Configuration::defaultDotsPerUnit;
    return std::make_shared<Configuration>(name, kept, unit, decimals);
}

std::shared_ptr<Microscope> microscopeFromJson(const json& m, const std::string& where)
{
    const std::wstring name = textField(m, where, "name");
    const std::wstring selected = textField(m, where, "selected-magnification");
    const json& list = member(m, "magnifications");
    std::vector<std::shared_ptr<Configuration>> magnifications;
    std::shared_ptr<Configuration> match;
    if (list.is_array()) {
        for (const json& element : list) {
            auto magnification =
                magnificationFromJson(element, where + "magnifications/" + std::to_string(magnifications.size()) + "/");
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
    const std::wstring selected = textField(root, "", "selected-microscope");
    const json& list = member(root, "microscopes");
    MicroscopeSet set;
    if (list.is_array()) {
        for (const json& element : list) {
            auto microscope = microscopeFromJson(element, "microscopes/" + std::to_string(set.microscopes.size()) + "/");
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
