/*
 * Turns numeric item and element ids into their spelled names through two tables in which an
 * entry's position is its id. Both lookups check the id against their own table and answer an
 * empty view outside it, so a caller can pass an id from anywhere without checking it first. The
 * tables are constant and the lookups take no lock, so threads may call them at the same time.
 */
#include "imagesource/property_names.h"

namespace cvn_imagesource {

using namespace std::string_view_literals;

// The order is the contract: inserting, removing or moving an entry renumbers those behind it, so
// Gain must stay at 26 and Exposure at 27. The array size is spelled out here and in the header.
// Too many entries for it fail to compile, but too few compile and leave empty names at the end.
const std::array<std::string_view, 67> item_names{
    "Unknown"sv, "InvertImage"sv, "AutoRoi"sv, "SensorLLPGain"sv, "Polarization"sv, "SmoothMotion"sv,
    "FlatFieldCorrection"sv, "Stacking"sv, "GPU"sv, "DebugOverlay"sv, "WarpPerspective"sv, "Equalize"sv,
    "Vignetting"sv, "PerspectiveCorrection"sv, "BinningSkipping"sv, "VideoFormat"sv, "Framerate"sv,
    "InputChannel"sv, "VideoNorm"sv, "MultiFrameOutputMode"sv, "Hue"sv, "Saturation"sv, "WhiteBalance"sv,
    "Brightness"sv, "AutoContrast"sv, "Contrast"sv, "Gain"sv, "Exposure"sv, "Focus"sv, "Gamma"sv,
    "Sharpness"sv, "Denoise"sv, "BacklightCompensation"sv, "Highlightreduction"sv, "ColorEnable"sv,
    "ColorEnhancement"sv, "GPIO"sv, "IRCutFilter"sv, "PartialScanOffset"sv, "Pan"sv, "Iris"sv, "MultiSlope"sv,
    "Roll"sv, "SignalDetected"sv, "Strobe"sv, "TestPattern"sv, "Tilt"sv, "TriggerMode"sv,
    "VCRCompatibilityMode"sv, "Zoom"sv, "HDR"sv, "HDR2"sv, "ImageStabilization"sv, "NoiseReduction"sv,
    "FaceDetection"sv, "WDR"sv, "ToneMapping"sv, "ImageAverage"sv, "FilterPipelineProperty"sv, "ColorMatrix"sv,
    "Display"sv, "ReverseX"sv, "ReverseY"sv, "OverrideScanningMode"sv, "BlackLevel"sv,
    "ClaimBalanceWhiteSoftware"sv, "ClaimHDRGain"sv,
};

// These ids are separate from the item ids, even where a name is in both tables:
// Highlightreduction is item 33 but element 10. Unknown stands last here, not first, and
// unknown_element_id holds its position, 137. An entry added before it moves it to 138, and the
// constant and both array sizes must then follow.
const std::array<std::string_view, 138> element_names{
    "Auto"sv, "OnePush"sv, "Value"sv, "AutoReference"sv, "Exposure_Auto_Upper_Limit_Auto"sv,
    "Exposure_Auto_Upper_Limit"sv, "Exposure_Auto_Lower_Limit"sv, "AutoMaxValueAuto"sv, "AutoMaxValue"sv,
    "AutoMinValue"sv, "Highlightreduction"sv, "OverrideScanningMode"sv, "SkippingVertical"sv,
    "SkippingHorizontal"sv, "BinningVertical"sv, "BinningHorizontal"sv, "AutoFocusRoiEnabled"sv,
    "AutoFocusRoiLeft"sv, "AutoFocusRoiTop"sv, "AutoFocusRoiWidth"sv, "AutoFocusRoiHeight"sv, "VFlip"sv,
    "HFlip"sv, "Angle"sv, "ReverseX"sv, "ReverseY"sv, "SensorLowLatencyMode"sv, "Brightness"sv,
    "FlatFieldCalibration"sv, "EqualizeStrength"sv, "ToneMappingA"sv, "ToneMappingB"sv, "ToneMappingC"sv,
    "ToneMappingLumAvg"sv, "Stacking"sv, "CustomizeGainValues"sv, "Gain0"sv, "Gain1"sv, "Gain2"sv, "Gain3"sv,
    "GainAutoLowerLimit"sv, "GainAutoUpperLimit"sv, "Exposure0"sv, "Exposure1"sv, "Exposure2"sv, "Exposure3"sv,
    "FrameCount"sv, "AutoRoiBottom"sv, "AutoRoiFullSensor"sv, "AutoRoiEnable"sv, "AutoRoiPreset"sv,
    "AutoRoiHeightRelative"sv, "AutoRoiLeft"sv, "AutoRoiLeftRelative"sv, "AutoRoiRight"sv, "AutoRoiTop"sv,
    "AutoRoiTopRelative"sv, "AutoRoiWidthRelative"sv, "GPIOIn"sv, "GPIOOut"sv, "GPIORead"sv, "GPIOWrite"sv,
    "MultiSlope_ResetValue0"sv, "MultiSlope_ResetValue1"sv, "MultiSlope_ResetValue2"sv,
    "MultiSlope_ResetValue3"sv, "MultiSlope_ResetValue4"sv, "MultiSlope_ResetValue5"sv,
    "MultiSlope_ResetValue6"sv, "MultiSlope_ResetValue7"sv, "MultiSlope_SlopeValue0"sv,
    "MultiSlope_SlopeValue1"sv, "MultiSlope_SlopeValue2"sv, "MultiSlope_SlopeValue3"sv,
    "MultiSlope_SlopeValue4"sv, "MultiSlope_SlopeValue5"sv, "MultiSlope_SlopeValue6"sv,
    "MultiSlope_SlopeValue7"sv, "OnePushRunning"sv, "PartialScanOffsetX"sv, "PartialScanOffsetY"sv,
    "PartialScanAutoCenter"sv, "ResetValue"sv, "SoftwareTrigger"sv, "StrobeDelay"sv, "StrobeDuration"sv,
    "StrobeMode"sv, "StrobePolarity"sv, "StrobeExposure"sv, "StrobeOperation"sv, "TriggerDelay"sv,
    "TriggerMode"sv, "TriggerOperation"sv, "TriggerPolarity"sv, "TriggerBurstCount"sv, "TriggerDebounceTime"sv,
    "TriggerMaskTime"sv, "TriggerNoiseSurpressionTime"sv, "TriggerGlobalResetRelease"sv, "TriggerOverlap"sv,
    "TriggerSource"sv, "TriggerSelector"sv, "TriggerActivation"sv, "TriggerExposureMode"sv, "TriggerDefault"sv,
    "TriggerDenoise"sv, "WhiteBalanceCY"sv, "WhiteBalanceMG"sv, "WhiteBalanceRed"sv, "WhiteBalanceGreen"sv,
    "WhiteBalanceBlue"sv, "BalanceRatioRaw"sv, "BalanceRatioSelector"sv, "WhiteBalanceMode"sv, "Temperature"sv,
    "Auto_Preset"sv, "Auto_TemperaturePreset"sv, "HDR_Strength"sv, "HDR_Saturation"sv, "HDR_Contrast"sv,
    "HDR_BrightenUpShadows"sv, "HDR_Factor"sv, "ToneMappingContrast"sv, "ToneMappingIntensity"sv,
    "ToneMapping16Bit"sv, "ColorMatrixRR"sv, "ColorMatrixRG"sv, "ColorMatrixRB"sv, "ColorMatrixGR"sv,
    "ColorMatrixGG"sv, "ColorMatrixGB"sv, "ColorMatrixBR"sv, "ColorMatrixBG"sv, "ColorMatrixBB"sv,
    "BlackLevel"sv, "IrisAuto"sv, "FullElement"sv, "Unknown"sv,
};

// The view points at a string literal, so it stays valid for the whole run and the caller has
// nothing to free.
std::string_view item_name(int32_t id)
{
    // The sign is tested before the cast, since -1 as size_t would be a huge number. Id 66 gives
    // the last name, 67 an empty view.
    return id >= 0 && static_cast<size_t>(id) < item_names.size() ? item_names[static_cast<size_t>(id)] : std::string_view();
}

// Id 0 is a real element, Auto, so a zero-initialised id does not read as unknown here, while
// item_name(0) answers Unknown.
std::string_view element_name(int32_t id)
{
    // An id outside the table gives an empty view, not the text Unknown, which only id 137 yields.
    return id >= 0 && static_cast<size_t>(id) < element_names.size() ? element_names[static_cast<size_t>(id)]
                                                                     : std::string_view();
}

} // namespace cvn_imagesource
