/*
 * Turns device status and view parameters into display strings, without touching a widget. Both
 * functions build their result from the argument alone and keep nothing between calls. The window
 * copies the strings into its labels.
 */
#include "ui/window/status_texts.h"

#include "helper/parameter.h"
#include "helper/parameter_container.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace app {

StatusTexts statusTexts(const StatusBarInfo& info)
{
    if (info.deviceName.empty())
        return {};
    StatusTexts texts;
    texts.device = info.deviceName;
    texts.format = info.videoFormat;
    texts.frameRate = fmt::format(L"{:.2f}/{:.2f} FPS", info.measuredFrameRate, info.frameRate);
    if (!info.pixelRead)
        return texts;
    texts.position = fmt::format(L" X,Y = ({},{})", info.pixelX, info.pixelY);
    texts.color = fmt::format(L" RGB = ({},{},{})", static_cast<int>(info.red), static_cast<int>(info.green),
                              static_cast<int>(info.blue));
    return texts;
}

std::vector<std::wstring> viewStateTexts(const helper::ParameterContainer& state)
{
    std::vector<std::wstring> texts;
    for (const auto& parameter : state.parameterList()) {
        std::wstring value;
        // The type tag alone decides the static_cast, so it must match the parameter's real class.
        switch (parameter->type) {
        case helper::ParameterType::INT:
            value = fmt::format(L"{}", static_cast<const helper::IntParameter&>(*parameter).value());
            break;
        case helper::ParameterType::FLOAT:
            // Fixed notation with six decimals: 0.5 becomes "0.500000".
            value = fmt::format(L"{:f}", static_cast<const helper::floatParameter&>(*parameter).value());
            break;
        case helper::ParameterType::BOOL:
            value = static_cast<const helper::boolParameter&>(*parameter).value() ? L"1" : L"0";
            break;
        case helper::ParameterType::STRING:
            value = static_cast<const helper::stringParameter&>(*parameter).value();
            break;
        case helper::ParameterType::LIST:
        case helper::ParameterType::COLOR:
            // Goes on with the next parameter, past the push_back: an INT, a LIST and a BOOL give
            // two texts, the BOOL's at index 1.
            continue;
        }
        texts.push_back(parameter->name + L": " + value);
    }
    return texts;
}

} // namespace app
