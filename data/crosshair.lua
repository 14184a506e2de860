-- Crosshair: a cross through the centre of the picture, with a circle around it if wished.
-- It is anchored to the picture: it follows zoom, panning, turns and flips of the live view, and
-- saved images and recorded frames have it on the same place of the picture.

-- With relative coordinates, points are pixels of the picture as the view shows it (turned and
-- mirrored as the view is, (0, 0) at its top-left corner), on the live view and in saved images
-- alike; graphicsWidth() and graphicsHeight() give its size in these axes. The camera's own
-- size (deviceVideoformatSize) is that of the unturned picture, which a view turned by 90 or 270
-- degrees shows the other way round.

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
    local w, h = graphicsWidth(), graphicsHeight()
    if w <= 0 or h <= 0 then
        return
    end
    local cx, cy = w / 2, h / 2
    local half = getIntParameter("Size") / 2

    local r, g, b = getColorParameter("Colour")
    setColor(r, g, b)
    setAlpha(getIntParameter("Opacity") / 100)
    setLineWidth(getFloatParameter("Line width"))

    local style = getListParameter("Style")
    if style == "Across the image" then
        local reach = math.max(w, h)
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
