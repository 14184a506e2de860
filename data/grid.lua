-- Grid: lines at a fixed spacing in picture pixels, one line through the picture's centre, so
-- that the grid stays in place when the view is zoomed, panned, turned or flipped, and lies on
-- the same place in saved images and recorded frames.

-- With relative coordinates, graphicsWidth() and graphicsHeight() give the size of the picture as
-- the view shows it (turned), in whose axes the lines are drawn.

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
    local w, h = graphicsWidth(), graphicsHeight()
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
