/*
 * Translates the capture library's property GUIDs into the numeric item and element ids of the
 * property model. Two constant row lists are turned into two lookup maps while static objects are
 * initialised, and the lookups only read those maps afterwards. GUIDs written as text go through
 * the same parser that callers can use, so a malformed one raises an error instead of a wrong
 * entry. A GUID without a row is no error: it yields the unknown id of its kind. The two id sets
 * at the end stand apart from the lookups, which still return the ids listed there; leaving such
 * properties out is up to the code that builds them.
 */
#include "imagesource/oq_property_guids.h"

#include "imagesource/property_names.h"
#include "vcaplib/property_guids.h"

#include <map>
#include <stdexcept>

namespace {

namespace item = VcapLib::PropertyItemGuid;
namespace element = VcapLib::PropertyElementGuid;

// A row gives its GUID as text in registry form, parsed at start-up, or as a constant.
struct Row {
    // Null means that guid holds the value. When text is set, guid stays zero-initialised and is
    // not read.
    const char* text;
    VcapLib::GUID guid;
    int32_t id;
};

// Item ids and element ids are separate number ranges: 3 is SensorLLPGain here and AutoReference
// among the elements, so an id means something only together with its kind. The numbers have gaps
// and are written out row by row, so a row can be added or moved without shifting the others. No
// row uses 0, which is the unknown item.
const Row item_rows[] = {
    {"{124922E5-81C7-4587-867D-7BA16AF79079}", {}, 2}, // AutoRoi
    {nullptr, item::SensorLLPGain, 3},
    {nullptr, item::Polarization, 4},
    {nullptr, item::FlatFieldCorrection, 6},
    {nullptr, item::Stacking, 7},
    {nullptr, item::GPU, 8},
    {nullptr, item::DebugOverlay, 9},
    {nullptr, item::WarpPerspective, 10},
    {nullptr, item::Equalize, 11},
    {nullptr, item::Vignetting, 12},
    {nullptr, item::PerspectiveCorrection, 13},
    {nullptr, item::MultiFrameOutputMode, 19},
    {nullptr, item::Hue, 20},
    {nullptr, item::Saturation, 21},
    {nullptr, item::WhiteBalance, 22},
    {nullptr, item::Brightness, 23},
    {nullptr, item::AutoContrast, 24},
    {nullptr, item::Contrast, 25},
    {nullptr, item::Gain, 26},
    {"{90D5702E-E43B-4366-AAEB-7A7A10B448B4}", {}, 27}, // Exposure
    {nullptr, item::Focus, 28},
    {nullptr, item::Gamma, 29},
    {nullptr, item::Sharpness, 30},
    {nullptr, item::Denoise, 31},
    {nullptr, item::BacklightCompensation, 32},
    {nullptr, item::Highlightreduction, 33},
    {nullptr, item::ColorEnable, 34},
    {nullptr, item::ColorEnhancement, 35},
    {nullptr, item::GPIO, 36},
    {nullptr, item::IRCutFilter, 37},
    {nullptr, item::PartialScanOffset, 38},
    {nullptr, item::Pan, 39},
    {nullptr, item::Iris, 40},
    {nullptr, item::MultiSlope, 41},
    {nullptr, item::Roll, 42},
    {nullptr, item::SignalDetected, 43},
    {nullptr, item::Strobe, 44},
    {nullptr, item::TestPattern, 45},
    {nullptr, item::Tilt, 46},
    {"{90D57031-E43B-4366-AAEB-7A7A10B448B4}", {}, 47}, // TriggerMode
    {nullptr, item::VCRCompatibilityMode, 48},
    {nullptr, item::Zoom, 49},
    {nullptr, item::HDR, 50},
    {nullptr, item::HDR2, 51},
    {nullptr, item::ImageStabilization, 52},
    {nullptr, item::NoiseReduction, 53},
    {nullptr, item::FaceDetection, 54},
    {nullptr, item::WDR, 55},
    {"{3D505AC4-1A28-428B-83E5-85AA8EB441C1}", {}, 56}, // ToneMapping
    {nullptr, item::ImageAverage, 57},
    {nullptr, item::ColorMatrix, 59},
};

// Several GUIDs may share an id: both Auto rows give 0 and both Auto_TemperaturePreset rows give
// 116. The reverse is settled by order: {630B1F3E-...} stands at 62 and again at 82, and a lookup
// returns 62. Moving the row for 82 above the one for 62 would change that result. Ids stay below
// 137, the unknown element.
const Row element_rows[] = {
    {"{B57D3001-0AC6-4819-A609-272A33140ACA}", {}, 0}, // Auto
    {"{BCB294CC-6FEF-401C-ADED-F37BD8E55FE4}", {}, 0}, // Auto
    {"{B57D3002-0AC6-4819-A609-272A33140ACA}", {}, 1}, // OnePush
    {"{B57D3000-0AC6-4819-A609-272A33140ACA}", {}, 2}, // Value
    {nullptr, element::AutoReference, 3},
    {nullptr, element::AutoMaxValueAuto, 7},
    {nullptr, element::AutoMaxValue, 8},
    {nullptr, element::AutoMinValue, 9},
    {nullptr, element::FlatFieldCalibration, 28},
    {nullptr, element::EqualizeStrength, 29},
    {nullptr, element::ToneMappingA, 30},
    {nullptr, element::ToneMappingB, 31},
    {nullptr, element::ToneMappingC, 32},
    {nullptr, element::ToneMappingLumAvg, 33},
    {nullptr, element::CustomizeGainValues, 35},
    {nullptr, element::Gain0, 36},
    {nullptr, element::Gain1, 37},
    {nullptr, element::Gain2, 38},
    {nullptr, element::Gain3, 39},
    {nullptr, element::Exposure0, 42},
    {nullptr, element::Exposure1, 43},
    {nullptr, element::Exposure2, 44},
    {nullptr, element::Exposure3, 45},
    {nullptr, element::FrameCount, 46},
    {nullptr, element::AutoRoiBottom, 47},
    {nullptr, element::AutoRoiEnable, 49},
    {nullptr, element::AutoRoiHeightRelative, 51},
    {nullptr, element::AutoRoiLeft, 52},
    {nullptr, element::AutoRoiLeftRelative, 53},
    {nullptr, element::AutoRoiRight, 54},
    {nullptr, element::AutoRoiTop, 55},
    {nullptr, element::AutoRoiTopRelative, 56},
    {nullptr, element::AutoRoiWidthRelative, 57},
    {nullptr, element::GPIOIn, 58},
    {nullptr, element::GPIOOut, 59},
    {nullptr, element::GPIORead, 60},
    {nullptr, element::GPIOWrite, 61},
    {"{630B1F3E-4A0A-4963-89B1-86BA8FDA3091}", {}, 62}, // MultiSlope_ResetValue0
    {nullptr, element::MultiSlope_ResetValue1, 63},
    {nullptr, element::MultiSlope_ResetValue2, 64},
    {nullptr, element::MultiSlope_ResetValue3, 65},
    {nullptr, element::MultiSlope_ResetValue4, 66},
    {nullptr, element::MultiSlope_ResetValue5, 67},
    {nullptr, element::MultiSlope_ResetValue6, 68},
    {nullptr, element::MultiSlope_ResetValue7, 69},
    {nullptr, element::MultiSlope_SlopeValue0, 70},
    {nullptr, element::MultiSlope_SlopeValue1, 71},
    {nullptr, element::MultiSlope_SlopeValue2, 72},
    {nullptr, element::MultiSlope_SlopeValue3, 73},
    {nullptr, element::MultiSlope_SlopeValue4, 74},
    {nullptr, element::MultiSlope_SlopeValue5, 75},
    {nullptr, element::MultiSlope_SlopeValue6, 76},
    {nullptr, element::MultiSlope_SlopeValue7, 77},
    {nullptr, element::OnePushRunning, 78},
    {nullptr, element::PartialScanOffsetX, 79},
    {nullptr, element::PartialScanOffsetY, 80},
    {nullptr, element::PartialScanAutoCenter, 81},
    {"{630B1F3E-4A0A-4963-89B1-86BA8FDA3091}", {}, 82}, // ResetValue: the GUID of MultiSlope_ResetValue0, which wins
    {nullptr, element::SoftwareTrigger, 83},
    {nullptr, element::StrobeDelay, 84},
    {nullptr, element::StrobeDuration, 85},
    {nullptr, element::StrobeMode, 86},
    {nullptr, element::StrobePolarity, 87},
    {nullptr, element::TriggerDelay, 90},
    {"{6519038E-1AD8-4E91-9021-66D64090CC85}", {}, 91}, // TriggerMode
    {nullptr, element::TriggerOperation, 92},
    {nullptr, element::TriggerPolarity, 93},
    {nullptr, element::TriggerBurstCount, 94},
    {nullptr, element::TriggerDebounceTime, 95},
    {nullptr, element::TriggerMaskTime, 96},
    {nullptr, element::TriggerNoiseSurpressionTime, 97},
    {nullptr, element::TriggerOverlap, 99},
    {nullptr, element::WhiteBalanceCY, 106},
    {nullptr, element::WhiteBalanceMG, 107},
    {nullptr, element::WhiteBalanceRed, 108},
    {nullptr, element::WhiteBalanceGreen, 109},
    {nullptr, element::WhiteBalanceBlue, 110},
    {nullptr, element::WhiteBalanceMode, 113},
    {nullptr, element::Temperature, 114},
    {nullptr, element::Auto_Preset, 115},
    {"{88143B6D-A1C5-45D6-BF7F-95F6447AB1BE}", {}, 116}, // Auto_TemperaturePreset
    {"{D229F342-4743-4DBA-A623-0E111D9254E7}", {}, 116}, // Auto_TemperaturePreset
    {nullptr, element::HDR_Strength, 117},
    {nullptr, element::HDR_Saturation, 118},
    {nullptr, element::HDR_Contrast, 119},
    {nullptr, element::HDR_BrightenUpShadows, 120},
    {nullptr, element::HDR_Factor, 121},
    {nullptr, element::ToneMappingContrast, 122},
    {nullptr, element::ToneMappingIntensity, 123},
    {nullptr, element::ToneMapping16Bit, 124},
    {nullptr, element::ColorMatrixRR, 125},
    {nullptr, element::ColorMatrixRG, 126},
    {nullptr, element::ColorMatrixRB, 127},
    {nullptr, element::ColorMatrixGR, 128},
    {nullptr, element::ColorMatrixGG, 129},
    {nullptr, element::ColorMatrixGB, 130},
    {nullptr, element::ColorMatrixBR, 131},
    {nullptr, element::ColorMatrixBG, 132},
    {nullptr, element::ColorMatrixBB, 133},
};

// Fills the map from the rows in [begin, end). emplace leaves an existing key alone, which is what
// makes the order of the rows count. A text that does not parse throws out of here.
std::map<VcapLib::GUID, int32_t> build(const Row* begin, const Row* end)
{
    std::map<VcapLib::GUID, int32_t> table;
    for (const Row* row = begin; row != end; ++row)
        table.emplace(row->text ? guid_from_string(row->text) : row->guid, row->id); // the first row wins
    return table;
}

// Both maps are built during static initialisation, after the row lists above them in the same
// file. An exception at that point cannot be caught by the program and ends it, so a mistyped GUID
// text shows at the first start. Initialisers of static objects in other files must not use the
// lookups, because the order between files is not fixed. Afterwards the maps are constant and can
// be read from several threads without a lock.
const std::map<VcapLib::GUID, int32_t> item_id_by_guid = build(std::begin(item_rows), std::end(item_rows));
const std::map<VcapLib::GUID, int32_t> element_id_by_guid = build(std::begin(element_rows), std::end(element_rows));

} // namespace

// Id 2 is an item that the table above does know. Id 14 has no row there, so item_id_from_guid
// does not return it.
const std::set<int32_t> skipped_item_ids{2, 14};
// Each of these ids has a row above, so their GUIDs resolve to a real id and can be told from
// unknown ones. The set lists single ids and no whole family: ToneMappingContrast,
// ToneMappingIntensity and ToneMapping16Bit, 122 to 124, are not in it.
const std::set<int32_t> hidden_element_ids{30, 31, 32, 33, 113, 114, 115, 116};

// The parser reports a bad text by an empty result; here that becomes an exception, so callers get
// a usable GUID or none at all.
VcapLib::GUID guid_from_string(std::string_view text)
{
    const auto guid = VcapLib::guid_from_text(text);
    if (!guid)
        throw std::runtime_error("bad GUID string...");
    return *guid;
}

// The unknown id 0 cannot be mistaken for a known item, since the item ids begin at 2.
int32_t item_id_from_guid(const VcapLib::GUID& guid)
{
    const auto it = item_id_by_guid.find(guid);
    return it == item_id_by_guid.end() ? cvn_imagesource::unknown_item_id : it->second;
}

// Unknown cannot be 0 here as it is for items, because element id 0 is Auto, whose switch gets a
// default of its own. A caller must therefore compare with unknown_element_id and not test for
// zero.
int32_t element_id_from_guid(const VcapLib::GUID& guid)
{
    const auto it = element_id_by_guid.find(guid);
    return it == element_id_by_guid.end() ? cvn_imagesource::unknown_element_id : it->second;
}
