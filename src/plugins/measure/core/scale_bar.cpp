/*
 * Chooses a round value for the scale bar, works out its length in pixels and formats its label.
 * The choice walks the series 1, 2, 5, 10 and so on, as divisors when one unit is too long and as
 * multiples when it is too short. The overload with a room starts from that choice and searches
 * again only if the bar does not fit.
 */
#include "plugins/measure/core/scale_bar.h"

#include "helper/utf8.h"
#include "plugins/measure/core/float_math.h"
#include "plugins/measure/core/units.h"

#include <fmt/format.h>

#include <cmath>

namespace Dodadar {

namespace {

// The shortest bar worth drawing, in pixels.
constexpr float kMinBar = 150.f;
// 1, 2, 5 times 10^20 is the 61st step: far beyond any calibration a user makes.
constexpr int kMaxSteps = 60;

// The n-th value of 1, 2, 5, 10, 20, 50 ... in single precision.
class Steps {
public:
    float next()
    {
        static constexpr float mantissa[3] = {1.f, 2.f, 5.f};
        const float v = mantissa[index_] * decade_;
        if (++index_ == 3) {
            index_ = 0;
            decade_ *= 10.f;
        }
        return v;
    }

private:
    int index_ = 0;
    float decade_ = 1.f;
};

} // namespace

std::optional<ScaleBarChoice> chooseScaleBar(float p, int32_t maxWidth)
{
    if (!std::isfinite(p) || !(p > 0.f))
        return std::nullopt;
    const float m = static_cast<float>(maxWidth);
    Steps steps;
    // With p = 1000 and a maximum of 300 the lengths are 1000, 500 and 200, so the bar stands for
    // 1/5 = 0.2 and is 200 pixels long.
    if (p > m) {
        for (int i = 0; i < kMaxSteps; ++i) {
            const float d = steps.next();
            const float length = p / d;
            if (length <= m)
                return ScaleBarChoice{1.f / d, truncToInt(length)};
        }
        return std::nullopt;
    }
    // With p = 40 the lengths are 40, 80 and 200, giving 5 units. The maximum width is not tested
    // here; the overload with a room shortens a bar that is too long.
    if (p < kMinBar) {
        for (int i = 0; i < kMaxSteps; ++i) {
            const float t = steps.next();
            const float length = t * p;
            if (length >= kMinBar)
                return ScaleBarChoice{t, truncToInt(length)};
        }
        return std::nullopt;
    }
    return ScaleBarChoice{1.f, truncToInt(p)};
}

int32_t scaleBarRoom(int32_t targetWidth)
{
    // A target narrower than 36 pixels gives a negative room, into which no step fits, so no bar
    // is chosen.
    return targetWidth - 36;
}

std::optional<ScaleBarChoice> chooseScaleBar(float p, int32_t maxWidth, int32_t room)
{
    std::optional<ScaleBarChoice> chosen = chooseScaleBar(p, maxWidth);
    if (!chosen || chosen->length <= room)
        return chosen;
    const float m = static_cast<float>(room);
    if (p > m) {
        // The first reciprocal that fits is the longest bar that does.
        chosen = chooseScaleBar(p, room);
    } else {
        // One unit fits: the longest of the multiples that still does.
        Steps steps;
        // With p = 40 and a room of 100, 80 fits and 200 does not, so the bar stands for 2 units.
        for (int i = 0; i < kMaxSteps; ++i) {
            const float t = steps.next();
            const float length = t * p;
            if (length > m)
                break;
            chosen = ScaleBarChoice{t, truncToInt(length)};
        }
    }
    // Lengths are truncated: 0.6 pixels may fit the room but comes out as 0.
    if (chosen && chosen->length < 1)
        return std::nullopt;
    return chosen;
}

std::wstring scaleBarText(float value, int unit)
{
    // Six decimals are written: 0.5 passes through "0.500000", and 10 through "10.000000". The
    // point stops the stripping, so the zeros of a whole number survive.
    std::string text = fmt::format("{:f}", static_cast<double>(value));
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return helper::utf8_to_wide(text) + L" " + unitSymbol(unit);
}

} // namespace Dodadar
