#pragma once

#include "helper/parameter_container.h"

#include <memory>
#include <string>

namespace Dodadar {

// One magnification of a microscope: how many image dots make one unit, which unit that is and
// how many decimals values get. A parameter container, so the microscope dock edits it like any
// other parameter set; the values are safe to read on frame threads.
class Configuration : public helper::ParameterContainer {
public:
    static constexpr float defaultDotsPerUnit = 100.f;
    static constexpr int32_t defaultDecimalPlanes = 2;
    // The smallest normal and the largest finite float: a calibration of 0 dots or of infinitely
    // many would make every length infinite.
    static constexpr float minDotsPerUnit = 1.17549435e-38f;
    static constexpr float maxDotsPerUnit = 3.40282347e+38f;

    // 100 dots per unit, "cm", 2 decimals.
    explicit Configuration(const std::wstring& name);
    // The values are stored as given (the decimals too, even outside 0 to 6); only setValue
    // clamps.
    Configuration(const std::wstring& name, float dotsPerUnit, const std::wstring& unit, int32_t decimalPlanes);

    std::wstring name() const { return nameParameter->value(); }
    float dotsPerUnit() const { return dotsPerUnitParameter->value(); }
    std::wstring unitText() const { return unitParameter->value(); }
    int32_t decimalPlanes() const { return decimalPlanesParameter->value(); }
    // The unit number of the "Unit" text (0 for a text that names no unit).
    int unit() const;

    // Whether a number read from a file is a usable dots-per-unit value.
    static bool isValidDotsPerUnit(double value);

    const std::shared_ptr<helper::stringParameter> nameParameter;
    const std::shared_ptr<helper::floatParameter> dotsPerUnitParameter;
    const std::shared_ptr<helper::stringParameter> unitParameter;
    const std::shared_ptr<helper::IntParameter> decimalPlanesParameter;
};

} // namespace Dodadar
