/*
 * Builds a set of compile-time GUID constants, most of them computed from a group digit and a
 * number, the rest written out in full. Items and elements sit in separate namespaces and use
 * different group digits, so the same number can serve in both without a clash. Because the
 * constants are inline and constexpr, each is one object across the whole program and is ready
 * before any dynamic initialization runs. Changing a number or a literal changes the identity that
 * devices and the camera source must agree on.
 */
#pragma once

// The GUIDs of the property items and elements that the library's devices report and the camera
// source maps to its ids, defined once here for both. A device may report other GUIDs too; the
// camera source shows those as "Unknown".

#include "vcaplib/guid.h"

#include <cstdint>

namespace VcapLib {

namespace detail {
// The library's own property GUIDs: {D0DA<g><nnn>-6E51-4A7C-8B31-5D0DADA20006}, g = 1 for items
// and 2 for elements, nnn = the number the camera source knows the item or element by, in
// hexadecimal.
constexpr GUID property_guid(uint32_t group, uint32_t number)
{
    // The shift binds tighter than the or, so the group lands in bits 12 to 15 and the number in
    // the 12 bits below. Gain, group 1 and number 26 (0x1A), gives 0xD0DA101A as its first field.
    // A number must stay below 4096 and a group below 16, or their bits would run into the field
    // above. Nothing checks this; the numbers used here end at 133.
    return GUID{0xD0DA0000u | group << 12 | number, 0x6E51, 0x4A7C, {0x8B, 0x31, 0x5D, 0x0D, 0xAD, 0xA2, 0x00, 0x06}};
}
} // namespace detail

namespace PropertyItemGuid {
// Written out in full and so outside the property_guid scheme: no number can be read back from
// this GUID, nor from the other literals below.
inline constexpr GUID AutoRoi{0x124922E5, 0x81C7, 0x4587, {0x86, 0x7D, 0x7B, 0xA1, 0x6A, 0xF7, 0x90, 0x79}};
inline constexpr GUID SensorLLPGain = detail::property_guid(1, 3);
inline constexpr GUID Polarization = detail::property_guid(1, 4);
inline constexpr GUID FlatFieldCorrection = detail::property_guid(1, 6);
inline constexpr GUID Stacking = detail::property_guid(1, 7);
inline constexpr GUID GPU = detail::property_guid(1, 8);
inline constexpr GUID DebugOverlay = detail::property_guid(1, 9);
// From 10 on, the hexadecimal digits in the GUID differ from the decimal number here: 10 ends the
// first field in 00A, giving 0xD0DA100A.
inline constexpr GUID WarpPerspective = detail::property_guid(1, 10);
inline constexpr GUID Equalize = detail::property_guid(1, 11);
inline constexpr GUID Vignetting = detail::property_guid(1, 12);
inline constexpr GUID PerspectiveCorrection = detail::property_guid(1, 13);
// The numbers need not be contiguous: this one jumps from 13 to 19 (0x013). Closing a gap by
// renumbering would change the GUIDs of the items after it.
inline constexpr GUID MultiFrameOutputMode = detail::property_guid(1, 19);
inline constexpr GUID Hue = detail::property_guid(1, 20);
inline constexpr GUID Saturation = detail::property_guid(1, 21);
inline constexpr GUID WhiteBalance = detail::property_guid(1, 22);
inline constexpr GUID Brightness = detail::property_guid(1, 23);
inline constexpr GUID AutoContrast = detail::property_guid(1, 24);
inline constexpr GUID Contrast = detail::property_guid(1, 25);
inline constexpr GUID Gain = detail::property_guid(1, 26);
// Differs from the item TriggerMode only in the first field, 0x90D5702E against 0x90D57031, so a
// comparison must include that field. The generated numbers around it go from 26 to 28.
inline constexpr GUID Exposure{0x90D5702E, 0xE43B, 0x4366, {0xAA, 0xEB, 0x7A, 0x7A, 0x10, 0xB4, 0x48, 0xB4}};
inline constexpr GUID Focus = detail::property_guid(1, 28);
inline constexpr GUID Gamma = detail::property_guid(1, 29);
inline constexpr GUID Sharpness = detail::property_guid(1, 30);
inline constexpr GUID Denoise = detail::property_guid(1, 31);
inline constexpr GUID BacklightCompensation = detail::property_guid(1, 32);
inline constexpr GUID Highlightreduction = detail::property_guid(1, 33);
inline constexpr GUID ColorEnable = detail::property_guid(1, 34);
inline constexpr GUID ColorEnhancement = detail::property_guid(1, 35);
inline constexpr GUID GPIO = detail::property_guid(1, 36);
inline constexpr GUID IRCutFilter = detail::property_guid(1, 37);
inline constexpr GUID PartialScanOffset = detail::property_guid(1, 38);
inline constexpr GUID Pan = detail::property_guid(1, 39);
inline constexpr GUID Iris = detail::property_guid(1, 40);
inline constexpr GUID MultiSlope = detail::property_guid(1, 41);
inline constexpr GUID Roll = detail::property_guid(1, 42);
inline constexpr GUID SignalDetected = detail::property_guid(1, 43);
inline constexpr GUID Strobe = detail::property_guid(1, 44);
inline constexpr GUID TestPattern = detail::property_guid(1, 45);
inline constexpr GUID Tilt = detail::property_guid(1, 46);
inline constexpr GUID TriggerMode{0x90D57031, 0xE43B, 0x4366, {0xAA, 0xEB, 0x7A, 0x7A, 0x10, 0xB4, 0x48, 0xB4}};
inline constexpr GUID VCRCompatibilityMode = detail::property_guid(1, 48);
inline constexpr GUID Zoom = detail::property_guid(1, 49);
inline constexpr GUID HDR = detail::property_guid(1, 50);
inline constexpr GUID HDR2 = detail::property_guid(1, 51);
inline constexpr GUID ImageStabilization = detail::property_guid(1, 52);
inline constexpr GUID NoiseReduction = detail::property_guid(1, 53);
inline constexpr GUID FaceDetection = detail::property_guid(1, 54);
inline constexpr GUID WDR = detail::property_guid(1, 55);
inline constexpr GUID ToneMapping{0x3D505AC4, 0x1A28, 0x428B, {0x83, 0xE5, 0x85, 0xAA, 0x8E, 0xB4, 0x41, 0xC1}};
inline constexpr GUID ImageAverage = detail::property_guid(1, 57);
// The highest item number: 59 is 0x3B, so the first field is 0xD0DA103B.
inline constexpr GUID ColorMatrix = detail::property_guid(1, 59);
} // namespace PropertyItemGuid

namespace PropertyElementGuid {
// Auto, OnePush and Value share everything but the first field, which ends in 3001, 3002 and 3000.
// Code that looks for an automatic switch has to compare with Auto2 as well, since the two GUIDs
// are unequal.
inline constexpr GUID Auto{0xB57D3001, 0x0AC6, 0x4819, {0xA6, 0x09, 0x27, 0x2A, 0x33, 0x14, 0x0A, 0xCA}};
// A second GUID some devices report for Auto.
inline constexpr GUID Auto2{0xBCB294CC, 0x6FEF, 0x401C, {0xAD, 0xED, 0xF3, 0x7B, 0xD8, 0xE5, 0x5F, 0xE4}};
inline constexpr GUID OnePush{0xB57D3002, 0x0AC6, 0x4819, {0xA6, 0x09, 0x27, 0x2A, 0x33, 0x14, 0x0A, 0xCA}};
inline constexpr GUID Value{0xB57D3000, 0x0AC6, 0x4819, {0xA6, 0x09, 0x27, 0x2A, 0x33, 0x14, 0x0A, 0xCA}};
// Only the group digit separates this from the item SensorLLPGain, which also has number 3:
// 0xD0DA2003 here, 0xD0DA1003 there.
inline constexpr GUID AutoReference = detail::property_guid(2, 3);
inline constexpr GUID AutoMaxValueAuto = detail::property_guid(2, 7);
inline constexpr GUID AutoMaxValue = detail::property_guid(2, 8);
inline constexpr GUID AutoMinValue = detail::property_guid(2, 9);
inline constexpr GUID FlatFieldCalibration = detail::property_guid(2, 28);
inline constexpr GUID EqualizeStrength = detail::property_guid(2, 29);
inline constexpr GUID ToneMappingA = detail::property_guid(2, 30);
inline constexpr GUID ToneMappingB = detail::property_guid(2, 31);
inline constexpr GUID ToneMappingC = detail::property_guid(2, 32);
inline constexpr GUID ToneMappingLumAvg = detail::property_guid(2, 33);
inline constexpr GUID CustomizeGainValues = detail::property_guid(2, 35);
// Gain0 to Gain3 take 36 plus their index, so Gain3 is 39 (0x27).
inline constexpr GUID Gain0 = detail::property_guid(2, 36);
inline constexpr GUID Gain1 = detail::property_guid(2, 37);
inline constexpr GUID Gain2 = detail::property_guid(2, 38);
inline constexpr GUID Gain3 = detail::property_guid(2, 39);
// Exposure0 to Exposure3 follow the same pattern from 42, so Exposure2 is 44 (0x2C).
inline constexpr GUID Exposure0 = detail::property_guid(2, 42);
inline constexpr GUID Exposure1 = detail::property_guid(2, 43);
inline constexpr GUID Exposure2 = detail::property_guid(2, 44);
inline constexpr GUID Exposure3 = detail::property_guid(2, 45);
inline constexpr GUID FrameCount = detail::property_guid(2, 46);
// The AutoRoi elements run from 47 to 57 with 48 and 50 left out, so their numbers cannot be
// computed from their position in the list.
inline constexpr GUID AutoRoiBottom = detail::property_guid(2, 47);
inline constexpr GUID AutoRoiEnable = detail::property_guid(2, 49);
inline constexpr GUID AutoRoiHeightRelative = detail::property_guid(2, 51);
inline constexpr GUID AutoRoiLeft = detail::property_guid(2, 52);
inline constexpr GUID AutoRoiLeftRelative = detail::property_guid(2, 53);
inline constexpr GUID AutoRoiRight = detail::property_guid(2, 54);
inline constexpr GUID AutoRoiTop = detail::property_guid(2, 55);
inline constexpr GUID AutoRoiTopRelative = detail::property_guid(2, 56);
inline constexpr GUID AutoRoiWidthRelative = detail::property_guid(2, 57);
inline constexpr GUID GPIOIn = detail::property_guid(2, 58);
inline constexpr GUID GPIOOut = detail::property_guid(2, 59);
inline constexpr GUID GPIORead = detail::property_guid(2, 60);
inline constexpr GUID GPIOWrite = detail::property_guid(2, 61);
// The only literal among the eight reset values. A loop that derives the GUIDs from an index must
// treat index 0 apart, because property_guid(2, 62) matches no constant here.
inline constexpr GUID MultiSlope_ResetValue0{0x630B1F3E, 0x4A0A, 0x4963, {0x89, 0xB1, 0x86, 0xBA, 0x8F, 0xDA, 0x30, 0x91}};
// From here to ResetValue7 the number is 62 plus the index: ResetValue1 is 63 and ResetValue7 is
// 69.
inline constexpr GUID MultiSlope_ResetValue1 = detail::property_guid(2, 63);
inline constexpr GUID MultiSlope_ResetValue2 = detail::property_guid(2, 64);
inline constexpr GUID MultiSlope_ResetValue3 = detail::property_guid(2, 65);
inline constexpr GUID MultiSlope_ResetValue4 = detail::property_guid(2, 66);
inline constexpr GUID MultiSlope_ResetValue5 = detail::property_guid(2, 67);
inline constexpr GUID MultiSlope_ResetValue6 = detail::property_guid(2, 68);
inline constexpr GUID MultiSlope_ResetValue7 = detail::property_guid(2, 69);
// All eight slope values are generated, as 70 plus the index, so SlopeValue3 is 73 (0x49) and
// SlopeValue7 is 77 (0x4D).
inline constexpr GUID MultiSlope_SlopeValue0 = detail::property_guid(2, 70);
inline constexpr GUID MultiSlope_SlopeValue1 = detail::property_guid(2, 71);
inline constexpr GUID MultiSlope_SlopeValue2 = detail::property_guid(2, 72);
inline constexpr GUID MultiSlope_SlopeValue3 = detail::property_guid(2, 73);
inline constexpr GUID MultiSlope_SlopeValue4 = detail::property_guid(2, 74);
inline constexpr GUID MultiSlope_SlopeValue5 = detail::property_guid(2, 75);
inline constexpr GUID MultiSlope_SlopeValue6 = detail::property_guid(2, 76);
inline constexpr GUID MultiSlope_SlopeValue7 = detail::property_guid(2, 77);
inline constexpr GUID OnePushRunning = detail::property_guid(2, 78);
inline constexpr GUID PartialScanOffsetX = detail::property_guid(2, 79);
inline constexpr GUID PartialScanOffsetY = detail::property_guid(2, 80);
inline constexpr GUID PartialScanAutoCenter = detail::property_guid(2, 81);
// ResetValue shares its GUID with MultiSlope_ResetValue0, so devices never report it apart.
inline constexpr GUID ResetValue = MultiSlope_ResetValue0;
// Number 82 is passed over: ResetValue stands between 81 and 83 as an alias with no generated GUID
// of its own.
inline constexpr GUID SoftwareTrigger = detail::property_guid(2, 83);
inline constexpr GUID StrobeDelay = detail::property_guid(2, 84);
inline constexpr GUID StrobeDuration = detail::property_guid(2, 85);
inline constexpr GUID StrobeMode = detail::property_guid(2, 86);
inline constexpr GUID StrobePolarity = detail::property_guid(2, 87);
inline constexpr GUID TriggerDelay = detail::property_guid(2, 90);
// PropertyItemGuid has a TriggerMode too, with a different GUID. Keep the namespace in front of
// the name: the item constant finds the item, this one an element, and swapping them still
// compiles.
inline constexpr GUID TriggerMode{0x6519038E, 0x1AD8, 0x4E91, {0x90, 0x21, 0x66, 0xD6, 0x40, 0x90, 0xCC, 0x85}};
inline constexpr GUID TriggerOperation = detail::property_guid(2, 92);
inline constexpr GUID TriggerPolarity = detail::property_guid(2, 93);
inline constexpr GUID TriggerBurstCount = detail::property_guid(2, 94);
inline constexpr GUID TriggerDebounceTime = detail::property_guid(2, 95);
inline constexpr GUID TriggerMaskTime = detail::property_guid(2, 96);
inline constexpr GUID TriggerNoiseSurpressionTime = detail::property_guid(2, 97);
inline constexpr GUID TriggerOverlap = detail::property_guid(2, 99);
inline constexpr GUID WhiteBalanceCY = detail::property_guid(2, 106);
inline constexpr GUID WhiteBalanceMG = detail::property_guid(2, 107);
inline constexpr GUID WhiteBalanceRed = detail::property_guid(2, 108);
inline constexpr GUID WhiteBalanceGreen = detail::property_guid(2, 109);
inline constexpr GUID WhiteBalanceBlue = detail::property_guid(2, 110);
inline constexpr GUID WhiteBalanceMode = detail::property_guid(2, 113);
inline constexpr GUID Temperature = detail::property_guid(2, 114);
inline constexpr GUID Auto_Preset = detail::property_guid(2, 115);
// Neither of the two temperature preset GUIDs equals the other or Auto_Preset, so each needs its
// own comparison.
inline constexpr GUID Auto_TemperaturePreset{0x88143B6D, 0xA1C5, 0x45D6, {0xBF, 0x7F, 0x95, 0xF6, 0x44, 0x7A, 0xB1, 0xBE}};
inline constexpr GUID Auto_TemperaturePreset2{0xD229F342, 0x4743, 0x4DBA, {0xA6, 0x23, 0x0E, 0x11, 0x1D, 0x92, 0x54, 0xE7}};
inline constexpr GUID HDR_Strength = detail::property_guid(2, 117);
inline constexpr GUID HDR_Saturation = detail::property_guid(2, 118);
inline constexpr GUID HDR_Contrast = detail::property_guid(2, 119);
inline constexpr GUID HDR_BrightenUpShadows = detail::property_guid(2, 120);
inline constexpr GUID HDR_Factor = detail::property_guid(2, 121);
// The tone mapping elements come in two runs, 30 to 33 above and 122 to 124 here, so a single
// number range does not cover them.
inline constexpr GUID ToneMappingContrast = detail::property_guid(2, 122);
inline constexpr GUID ToneMappingIntensity = detail::property_guid(2, 123);
inline constexpr GUID ToneMapping16Bit = detail::property_guid(2, 124);
// The nine matrix elements are numbered row by row: 125 + 3 * row + column, counting R, G and B as
// 0, 1 and 2. GB is 125 + 3 + 2 = 130. Keep this order if code walks the matrix by number.
inline constexpr GUID ColorMatrixRR = detail::property_guid(2, 125);
inline constexpr GUID ColorMatrixRG = detail::property_guid(2, 126);
inline constexpr GUID ColorMatrixRB = detail::property_guid(2, 127);
inline constexpr GUID ColorMatrixGR = detail::property_guid(2, 128);
inline constexpr GUID ColorMatrixGG = detail::property_guid(2, 129);
inline constexpr GUID ColorMatrixGB = detail::property_guid(2, 130);
inline constexpr GUID ColorMatrixBR = detail::property_guid(2, 131);
inline constexpr GUID ColorMatrixBG = detail::property_guid(2, 132);
// The last element number, 133 or 0x85, which gives 0xD0DA2085 as the first field.
inline constexpr GUID ColorMatrixBB = detail::property_guid(2, 133);
} // namespace PropertyElementGuid

} // namespace VcapLib
