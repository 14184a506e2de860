-- Crosshair: a cross through the centre of the image, with a circle around it if wished.
-- It is anchored to the image: it follows zoom, panning, turns and flips of the live view.

-- Saved images and recorded frames are turned as the view is and drawn in their own pixels,
-- while on the live view the points are those of the unturned image. An identity mapping means
-- the surface is not the live view, or the live view shows the image unturned at its own size.
local function onLiveView()
    local x0, y0 = windowPointFromDataPoint(0, 0)
    local x1, y1 = windowPointFromDataPoint(100, 0)
    return not (x0 == 0 and y0 == 0 and x1 == 100 and y1 == 0)
end

-- The image centre in the coordinates of the surface being drawn.
local function imageCentre()
    if onLiveView() then
        local w, h = deviceVideoformatSize()
        return w / 2, h / 2
    end
    return graphicsWidth() / 2, graphicsHeight() / 2
end

function onLoad()
end

function onInitialize()
    addColorParameter("Colour", 0xFFFF4040)
    addIntParameter("Size", 10, 4000, 240)
    addFloatParameter("Line width", 1, 10, 2)
    addListParamater("Style", "Cross and circle", {"Cross", "Cross and circle", "Across the image"})
    addIntParameter("Opacity", 10, 100, 90)
    addBoolParameter("In saved images", true)
end

function onRender()
    -- Whether saved images and recorded frames get the drawing is one switch for all scripts of
    -- the device: each script sets it before it draws.
    setOverlayEnabled(getBoolParameter("In saved images"))
    EnabledRelativeCoordinates()
    local w, h = deviceVideoformatSize()
    if w <= 0 or h <= 0 then
        return
    end
    local cx, cy = imageCentre()
    local half = getIntParameter("Size") / 2

    local r, g, b = getColorParameter("Colour")
    setColor(r, g, b)
    setAlpha(getIntParameter("Opacity") / 100)
    setLineWidth(getFloatParameter("Line width"))

    local style = getListParameter("Style")
    if style == "Across the image" then
        local gw, gh = graphicsWidth(), graphicsHeight()
        local reach = math.max(gw, gh)
        drawLine(cx - reach, cy, cx + reach, cy)
        drawLine(cx, cy - reach, cx, cy + reach)
    else
        drawLine(cx - half, cy, cx + half, cy)
        drawLine(cx, cy - half, cx, cy + half)
    end
    if style == "Cross and circle" then
        -- drawCircle passes through the corners of its box: a square box of side d * 0.7071
        -- gives a circle of diameter d.
        local side = half * 1.41421356
        drawCircle(cx - side / 2, cy - side / 2, side, side)
    end
end

function onClose()
end
