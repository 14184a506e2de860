#pragma once

// A typical overlay script, drawn into every frame by the benchmarks of overlays: a crosshair with
// ticks, a circle and a label that follows a parameter.

namespace bench {

inline constexpr const char* TypicalOverlayScript = R"(
function onInitialize()
  addIntParameter('Size', 10, 500, 200)
  addColorParameter('Color', 0xFF00FF00)
end

function onRender()
  local size = getIntParameter('Size')
  local r, g, b = getColorParameter('Color')
  local cx, cy = graphicsWidth() / 2, graphicsHeight() / 2
  setColor(r, g, b)
  setLineWidth(2)
  drawLine(cx - size, cy, cx + size, cy)
  drawLine(cx, cy - size, cx, cy + size)
  drawCircle(cx - size / 2, cy - size / 2, size, size)
  for i = -5, 4 do
    local x = cx + i * size / 5
    drawLine(x, cy - 8, x, cy + 8)
  end
  setFont('OpenSans-Regular.ttf', 18)
  drawString('Size ' .. size, cx + 10, cy + 10)
end
)";

} // namespace bench
