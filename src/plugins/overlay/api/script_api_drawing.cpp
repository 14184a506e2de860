// The drawing state, the transforms and the primitives: all of them only inside onRender, on the
// surface of the render in progress. A value that is not a finite number (NaN, an infinity, a
// number beyond the float range) leaves the surface as it was.

#include "plugins/overlay/api/script_api_drawing.h"
#include "plugins/overlay/api/script_api_support.h"
#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_refusal.h"
#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/host/script_work_meter.h"

#include "gx/errors.h"
#include "gx/graphics.h"
#include "gx/graphics_driver.h"
#include "gx/image_font.h"

#include <algorithm>
#include <cmath>

namespace app::ScriptApi {

namespace {

// Every circle that fits inside a surface of up to 4096 pixels on its shorter side keeps the
// usual count (about its diameter); a larger one is drawn with this many segments rather than
// stall the render, which the time limit cannot interrupt inside a script function.
constexpr int MaxCircleSegments = 4096;
constexpr int MaxFontSize = 1024;

// A font of the data directory, named by its file name alone.
bool isBareFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
        std::string_view::npos;
}

float clampTo(float value, float high)
{
    return std::clamp(value, 0.0f, high);
}

// The live view's driver collects what the scripts draw, and the graphics card draws it after
// the script has returned, out of the time limit's sight: a loop of large fills would leave the
// paint seconds of work. So once a render's drawing has covered the surface this many times
// over, the script waits for the card to catch up, and that time counts like any other.
constexpr float CoverageBeforeWaiting = 4;

float surfaceArea(const cvngx::Graphics& g)
{
    const cvngx::Rect clip = g.clipRect();
    return std::max(1.0f, float(clip.width()) * float(clip.height()));
}

// How much the current matrix magnifies an area.
float magnification(const cvngx::Graphics& g)
{
    const cvngx::Matrix& m = g.matrix;
    return std::abs(m.m11 * m.m22 - m.m12 * m.m21);
}

// Drawing that covered `share` surfaces has been queued on the live view.
void coveredSurfaces(lua_State* L, const ScriptState& state, cvngx::Graphics& g, float share)
{
    if (!renderingOnLiveView(state))
        return;
    ScriptCallRecord& record = callRecord(L);
    record.coveredSinceWait += share;
    if (record.coveredSinceWait < CoverageBeforeWaiting)
        return;
    record.coveredSinceWait = 0;
    g.driver()->finish();
    ScriptTimeLimit::check(L);
}

// A primitive of that area (in surface pixels before the current matrix) has been drawn.
void covered(lua_State* L, const ScriptState& state, cvngx::Graphics& g, float area)
{
    const float scaled = area * magnification(g);
    // Nothing is drawn beyond the clip, however large the primitive.
    const float share = std::isfinite(scaled) ? std::min(scaled / surfaceArea(g), 1.0f) : 1.0f;
    coveredSurfaces(L, state, g, share);
}

float lineArea(float x1, float y1, float x2, float y2, float width)
{
    return std::hypot(x2 - x1, y2 - y1) * std::max(std::abs(width), 1.0f);
}

} // namespace

int setColor(lua_State* L)
{
    cvngx::Graphics& g = renderSurface(runningState(L));
    const float r = numberArg(L, 1);
    const float gr = numberArg(L, 2);
    const float b = numberArg(L, 3);
    if (allFinite(r, gr, b))
        g.setColor(clampTo(r, 255.0f), clampTo(gr, 255.0f), clampTo(b, 255.0f));
    return 0;
}

int setAlpha(lua_State* L)
{
    cvngx::Graphics& g = renderSurface(runningState(L));
    const float alpha = numberArg(L, 1);
    if (allFinite(alpha))
        g.setAlpha(clampTo(alpha, 1.0f));
    return 0;
}

int setLineWidth(lua_State* L)
{
    cvngx::Graphics& g = renderSurface(runningState(L));
    const float width = numberArg(L, 1);
    if (allFinite(width))
        g.setLineWidth(width);
    return 0;
}

int lineWidth(lua_State* L)
{
    lua_pushnumber(L, renderSurface(runningState(L)).lineWidth());
    return 1;
}

// A name that is no bare file name, a size outside 1 to 1024, or a font that cannot be loaded
// keep the current font.
int setFont(lua_State* L)
{
    cvngx::Graphics& g = renderSurface(runningState(L));
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    ScriptApiBounds::checkTextLength(L, 1, length, ScriptApiBounds::MaxNameBytes);
    ScriptApiBounds::checkNumeral(L, 2);
    const lua_Number size = std::trunc(lua_tonumberx(L, 2, nullptr));
    if (!isBareFileName(std::string_view(name, length)) || !(size >= 1 && size <= MaxFontSize))
        return 0;
    cvngx::ImageFont* font = nullptr;
    try {
        font = g.getFont(std::string(name, length), static_cast<uint32_t>(size));
    } catch (const std::exception&) {
        return 0;
    }
    if (font)
        g.setFont(font);
    return 0;
}

int textSize(lua_State* L)
{
    cvngx::Graphics& g = renderSurface(runningState(L));
    const std::wstring text = textArg(L, 1, ScriptApiBounds::MaxTextBytes);
    if (!g.font())
        throw cvngx::UsageError("Invalid font.");
    const cvngx::Vec2f size = g.font()->textSize(*g.driver(), text);
    ScriptWorkMeter(L).spendElements(text.size());
    lua_pushnumber(L, size.x);
    lua_pushnumber(L, size.y);
    return 2;
}

int translate(lua_State* L)
{
    const ScriptState& state = runningState(L);
    cvngx::Graphics& g = renderSurface(state);
    const float tx = numberArg(L, 1);
    const float ty = numberArg(L, 2);
    if (!allFinite(tx, ty))
        return 0;
    const cvngx::Vec2f t = mapPoint(state, {tx, ty});
    if (allFinite(t.x, t.y))
        g.matrix.translate(t.x, t.y);
    return 0;
}

int scale(lua_State* L)
{
    cvngx::Graphics& g = renderSurface(runningState(L));
    const float sx = numberArg(L, 1);
    const float sy = numberArg(L, 2);
    if (allFinite(sx, sy))
        g.matrix.scale(sx, sy);
    return 0;
}

int rotate(lua_State* L)
{
    cvngx::Graphics& g = renderSurface(runningState(L));
    const float degrees = numberArg(L, 1);
    if (allFinite(degrees))
        g.matrix.rotate(degrees);
    return 0;
}

int pushMatrix(lua_State* L)
{
    renderSurface(runningState(L)).pushMatrix();
    return 0;
}

// Never below the entry the host pushed to keep the surface's matrix of before the render.
int popMatrix(lua_State* L)
{
    cvngx::Graphics& g = renderSurface(runningState(L));
    if (g.matrixStackSize() > callRecord(L).renderMatrixBase)
        g.popMatrix();
    return 0;
}

namespace {

// The surface's width or height, or with relative coordinates the picture's in their axes: the
// same on the live view and in a saved image, so that a script that places its drawing by them
// draws on the same place of the picture on both.
int pushSurfaceExtent(lua_State* L, bool width)
{
    const ScriptState& state = runningState(L);
    const cvngx::Graphics& g = renderSurface(state);
    int32_t extent = 0;
    if (state.relativeCoordinates) {
        const cvngx::Vec2i picture = pictureExtent(state);
        extent = width ? picture.x : picture.y;
    } else {
        const cvngx::Rect clip = g.clipRect();
        extent = width ? clip.width() : clip.height();
    }
    lua_pushinteger(L, extent);
    return 1;
}

} // namespace

int graphicsWidth(lua_State* L)
{
    return pushSurfaceExtent(L, true);
}

int graphicsHeight(lua_State* L)
{
    return pushSurfaceExtent(L, false);
}

int drawLine(lua_State* L)
{
    const ScriptState& state = runningState(L);
    cvngx::Graphics& g = renderSurface(state);
    if (!drawingAllowed(state))
        return 0;
    const float x1 = numberArg(L, 1), y1 = numberArg(L, 2), x2 = numberArg(L, 3), y2 = numberArg(L, 4);
    if (!allFinite(x1, y1, x2, y2))
        return 0;
    const cvngx::Vec2f a = mapPoint(state, {x1, y1});
    const cvngx::Vec2f b = mapPoint(state, {x2, y2});
    g.drawLine(a.x, a.y, b.x, b.y);
    covered(L, state, g, lineArea(a.x, a.y, b.x, b.y, g.lineWidth()));
    return 0;
}

namespace {

// The rectangle of a primitive's arguments 1 to 4, mapped; false when a value is not finite.
bool boxArgs(lua_State* L, const ScriptState& state, Box& box)
{
    box = {numberArg(L, 1), numberArg(L, 2), numberArg(L, 3), numberArg(L, 4)};
    if (!allFinite(box.x, box.y, box.w, box.h))
        return false;
    box = mapBox(state, box);
    return allFinite(box.x, box.y, box.w, box.h);
}

} // namespace

int drawFilledRect(lua_State* L)
{
    const ScriptState& state = runningState(L);
    cvngx::Graphics& g = renderSurface(state);
    Box box;
    if (drawingAllowed(state) && boxArgs(L, state, box)) {
        g.fillRect(box.x, box.y, box.w, box.h);
        covered(L, state, g, box.w * box.h);
    }
    return 0;
}

// The outline as four bars inside the rectangle, as wide as the line.
int drawRect(lua_State* L)
{
    const ScriptState& state = runningState(L);
    cvngx::Graphics& g = renderSurface(state);
    Box box;
    if (!drawingAllowed(state))
        return 0;
    const float lw = g.lineWidth();
    if (!boxArgs(L, state, box))
        return 0;
    g.fillRect(box.x, box.y, box.w, lw);
    g.fillRect(box.x, box.y + box.h - lw, box.w, lw);
    g.fillRect(box.x, box.y, lw, box.h);
    g.fillRect(box.x + box.w - lw, box.y, lw, box.h);
    covered(L, state, g, 2 * (std::abs(box.w * lw) + std::abs(lw * box.h)));
    return 0;
}

// The circle through the corners of the box, as a polygon of at least 12 segments, about two
// per pixel of diameter, their count a multiple of 4.
int drawCircle(lua_State* L)
{
    const ScriptState& state = runningState(L);
    cvngx::Graphics& g = renderSurface(state);
    Box box;
    if (!drawingAllowed(state) || !boxArgs(L, state, box))
        return 0;
    const float cx = box.x + box.w * 0.5f;
    const float cy = box.y + box.h * 0.5f;
    const float r = std::sqrt(box.w * box.w + box.h * box.h) * 0.5f;
    if (!allFinite(cx, cy, r))
        return 0;
    const float diameter = std::abs(r) + std::abs(r);
    int n = diameter < float(MaxCircleSegments) ? std::max(12, static_cast<int>(diameter)) : MaxCircleSegments;
    n = n / 4 * 4;
    const float count = static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        const float a1 = (static_cast<float>(i) - 0.5f) * 6.283185f / count;
        const float a2 = (static_cast<float>(i) + 0.5f) * 6.283185f / count;
        g.drawLine(cx + std::cos(a1) * r, cy - std::sin(a1) * r, cx + std::cos(a2) * r, cy - std::sin(a2) * r);
    }
    covered(L, state, g, lineArea(0, 0, 6.283185f * r, 0, g.lineWidth()));
    return 0;
}

int drawString(lua_State* L)
{
    const ScriptState& state = runningState(L);
    cvngx::Graphics& g = renderSurface(state);
    if (!drawingAllowed(state))
        return 0;
    const std::wstring text = textArg(L, 1, ScriptApiBounds::MaxTextBytes);
    const float x = numberArg(L, 2);
    const float y = numberArg(L, 3);
    if (!allFinite(x, y))
        return 0;
    const cvngx::Vec2f at = mapPoint(state, {x, y});
    if (!allFinite(at.x, at.y))
        return 0;
    const double area = g.textCoverage(text, at.x, at.y);
    if (area > ScriptApiBounds::MaxGlyphArea)
        ScriptRefusal::argument(L, 1, "text too large to draw (its glyphs may cover at most " +
                                          std::to_string((int64_t(ScriptApiBounds::MaxGlyphArea) >> 20)) +
                                          " megapixels)");
    g.drawText(text, at.x, at.y);
    ScriptWorkMeter(L).spendElements(text.size());
    coveredSurfaces(L, state, g, float(area / double(surfaceArea(g))));
    return 0;
}

} // namespace app::ScriptApi
