-- Grid: lines at a fixed spacing in image pixels, one line through the image centre, so that the
-- grid stays in place when the view is zoomed, panned, turned or flipped.

local function onLiveView()
    local x0, y0 = windowPointFromDataPoint(0, 0)
    local x1, y1 = windowPointFromDataPoint(100, 0)
    return not (x0 == 0 and y0 == 0 and x1 == 100 and y1 == 0)
end

function onLoad()
end

function onInitialize()
    addIntParameter("Spacing", 4, 2000, 100)
    addColorParameter("Colour", 0xFF40C0FF)
    addFloatParameter("Opacity", 0.05, 1, 0.5)
    addFloatParameter("Line width", 1, 5, 1)
    addBoolParameter("Centre lines bold", true)
    addBoolParameter("In saved images", true)
end

function onRender()
    setOverlayEnabled(getBoolParameter("In saved images"))
    EnabledRelativeCoordinates()
    local w, h = deviceVideoformatSize()
    if not onLiveView() then
        w, h = graphicsWidth(), graphicsHeight()
    end
    if w <= 0 or h <= 0 then
        return
    end
    local spacing = getIntParameter("Spacing")
    local width = getFloatParameter("Line width")
    local r, g, b = getColorParameter("Colour")
    setColor(r, g, b)
    setAlpha(getFloatParameter("Opacity"))

    local cx, cy = w / 2, h / 2
    local bold = getBoolParameter("Centre lines bold")
    local steps = math.floor(math.max(cx, cy) / spacing)
    for i = -steps, steps do
        setLineWidth((bold and i == 0) and width * 3 or width)
        local x = cx + i * spacing
        local y = cy + i * spacing
        if x >= 0 and x <= w then
            drawLine(x, 0, x, h)
        end
        if y >= 0 and y <= h then
            drawLine(0, y, w, y)
        end
    end
end

function onClose()
end
