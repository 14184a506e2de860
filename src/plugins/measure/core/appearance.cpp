/*
 * Holds the measuring tools' appearance values and a small settings set, each built with its
 * defaults on first use and then shared by reference. loadAppearance reads the JSON file into the
 * shared appearance set, and saveAppearance writes that whole set back to the same file. The
 * settings set is neither loaded nor saved here. Standard exceptions on both file paths are logged
 * and not passed on, so callers carry on with the values in memory.
 */
#include "plugins/measure/core/appearance.h"

#include "helper/damaged_file.h"
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <limits>

namespace Dodadar {

namespace {

// Colours use the whole signed range, because any 32-bit colour word must be accepted.
constexpr int32_t kColorMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kColorMax = std::numeric_limits<int32_t>::max();

// The colour word 0xAARRGGBB as the signed number the parameter holds.
constexpr int32_t colorValue(uint32_t argb)
{
    // Words with an alpha of 0x80 or more come out negative: 0xFFFFFFFF becomes -1 and 0xFF007ACC
    // becomes -16745780.
    return static_cast<int32_t>(argb);
}

helper::ParameterContainer makeAppearance()
{
    // Integer parameters take minimum, maximum, then default. The names are the keys
    // appearanceRange looks up, so a renamed parameter is no longer found under its old name.
    helper::ParameterContainer p;
    p.addIntParameter(L"LineWidth", 1, 10, 1);
    p.addIntParameter(L"EdgeSize", 5, 10, 5);
    p.addIntParameter(L"LineColor", kColorMin, kColorMax, colorValue(0xFFFFFFFFu));
    p.addIntParameter(L"EdgeColor", kColorMin, kColorMax, colorValue(0xFF007ACCu));
    p.addIntParameter(L"EdgeOverColor", kColorMin, kColorMax, colorValue(0xFFFF0000u));
    p.addIntParameter(L"AnnotationTextColor", kColorMin, kColorMax, colorValue(0xFFFFFFFFu));
    p.addIntParameter(L"AnnotationBackColor", kColorMin, kColorMax, colorValue(0xFF2D2D30u));
    p.addIntParameter(L"AnnotationBorderColor", kColorMin, kColorMax, colorValue(0xFF007ACCu));
    p.addBoolParameter(L"AnnotationBorderEnabled", true);
    p.addBoolParameter(L"ShowOverlay", true);
    p.addBoolParameter(L"ShowScaleBar", true);
    p.addIntParameter(L"Max-Scaling-Width", 200, 600, 400);
    p.addIntParameter(L"FontSize", 12, 30, 13);
    p.addBoolParameter(L"ShowAreaMeasurand", true);
    p.addBoolParameter(L"ShowArcAngle", true);
    p.addBoolParameter(L"ShowRectMeasurand", true);
    p.addBoolParameter(L"ShowPerimeterMeasurand", true);
    p.addBoolParameter(L"ShowDiameterMeasurand", true);
    p.addBoolParameter(L"ShowRadiusMeasurand", true);
    p.addBoolParameter(L"ShowLengthMeasurand", true);
    return p;
}

helper::ParameterContainer makeSettings()
{
    helper::ParameterContainer p;
    p.addStringParameter(L"lastDirectory", helper::special_folder_path(helper::folder_documents));
    return p;
}

std::filesystem::path appearanceFile()
{
    return helper::to_path(settings_directory()) / "measure-appearance.json";
}

} // namespace

helper::ParameterContainer& appearanceParameters()
{
    static helper::ParameterContainer parameters = makeAppearance();
    return parameters;
}

helper::ParameterContainer& settingsParameters()
{
    // Built at the first call, so the documents folder is looked up then and not at program start.
    static helper::ParameterContainer parameters = makeSettings();
    return parameters;
}

void loadAppearance()
{
    try {
        const std::filesystem::path file = appearanceFile();
        const std::optional<std::string> text = helper::read_settings_text(file);
        // With no text to read, the values in memory stay as they are, which on a first run means
        // the defaults.
        if (!text)
            return;
        std::string error;
        if (!appearanceParameters().deserialize(*text, error))
            helper::keep_damaged_file(file, error);
    } catch (const std::exception& e) {
        spdlog::error("Failed to load measure-appearance. what(): {}", e.what());
    }
}

bool saveAppearance()
{
    try {
        const std::string text = appearanceParameters().serialize();
        // An empty text counts as a failed serialization; returning here keeps the stored file
        // from being overwritten with nothing.
        if (text.empty()) {
            spdlog::error("Failed to save measure-appearance.");
            return false;
        }
        helper::write_file(helper::from_path(appearanceFile()), text);
        return true;
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure-appearance. what(): {}", e.what());
        return false;
    }
}

std::pair<int32_t, int32_t> appearanceRange(std::wstring_view name)
{
    const auto& parameters = appearanceParameters().parameterMap();
    const auto it = parameters.find(name);
    const auto* parameter =
        it != parameters.end() ? dynamic_cast<const helper::IntParameter*>(it->second.get()) : nullptr;
    // An unknown name and a parameter that is not an integer both get the full int32 range:
    // "FontSize" gives 12 to 30, while the boolean "ShowOverlay" fails the cast and ends here.
    if (!parameter)
        return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    return {parameter->min, parameter->max};
}

} // namespace Dodadar
