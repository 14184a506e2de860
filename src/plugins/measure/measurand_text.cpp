/*
 * Builds the text of an object's measured values, one value per line. The object is probed for
 * each measurand interface with dynamic_cast, and its lines are added when it implements the
 * interface and the matching appearance switch is on. One object can therefore yield several lines
 * or none. Numbers are formatted by the context, whose unit symbol is fetched once per call.
 */
#include "plugins/measure/measurand_text.h"

#include "helper/utf8.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/measurands.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/transform_context.h"

namespace app {

std::wstring measurandText(const Dodadar::IMeasureObject& object, Dodadar::ITransformContext& context)
{
    const helper::ParameterContainer& appearance = Dodadar::appearanceParameters();
    const std::wstring unit = context.unitSymbol();
    auto value = [&](float v) { return helper::utf8_to_wide(context.formatValue(v)); };
    auto on = [&](const wchar_t* name) { return appearance.getBoolParameter(name); };
    std::wstring text;
    // The checks are independent rather than an else chain, since an object may implement several
    // interfaces. The switch is read only after the cast has succeeded.
    if (auto* m = dynamic_cast<const Dodadar::IAreaMeasurand*>(&object); m && on(L"ShowAreaMeasurand"))
        text += L"Area: " + value(m->area()) + L" " + unit + L"\u00B2\n";
    if (auto* m = dynamic_cast<const Dodadar::IArcAngle*>(&object); m && on(L"ShowArcAngle"))
        text += L"Angle: " + value(m->angle()) + L"\u00B0\n";
    // One switch governs both lines, so width and height appear or vanish together.
    if (auto* m = dynamic_cast<const Dodadar::IRectMeasurand*>(&object); m && on(L"ShowRectMeasurand")) {
        text += L"Width: " + value(m->width()) + L" " + unit + L"\n";
        text += L"Height: " + value(m->height()) + L" " + unit + L"\n";
    }
    if (auto* m = dynamic_cast<const Dodadar::IPerimeterMeasurand*>(&object); m && on(L"ShowPerimeterMeasurand"))
        text += L"Perimeter: " + value(m->perimeter()) + L" " + unit + L"\n";
    if (auto* m = dynamic_cast<const Dodadar::IDiameterMeasurand*>(&object); m && on(L"ShowDiameterMeasurand"))
        text += L"Diameter: " + value(m->diameter()) + L" " + unit + L"\n";
    if (auto* m = dynamic_cast<const Dodadar::IRadiusMeasurand*>(&object); m && on(L"ShowRadiusMeasurand"))
        text += L"Radius: " + value(m->radius()) + L" " + unit + L"\n";
    if (auto* m = dynamic_cast<const Dodadar::ILengthMeasurand*>(&object); m && on(L"ShowLengthMeasurand"))
        text += L"Length: " + value(m->length()) + L" " + unit + L"\n";
    // Each line ends with a newline, so text that is not empty has a trailing one.
    return text;
}

} // namespace app
