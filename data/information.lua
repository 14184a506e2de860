-- Information: the device, its video format and the view's zoom and turn in a corner of the
-- view, on a dark panel. The texts come from the language file.

local lines = {}

local function formatLines()
    local zoom = liveViewZoomFactor()
    local turn = math.floor(liveViewAngle())
    local flips = {}
    if liveViewHFlip() then flips[#flips + 1] = "H" end
    if liveViewVFlip() then flips[#flips + 1] = "V" end
    local serial = deviceSerial()
    local device = deviceName()
    if serial ~= "" and serial ~= "0" then
        device = device .. " (" .. serial .. ")"
    end
    return {
        getString("Overlay/Scripts/Information/Device") .. ": " .. device,
        getString("Overlay/Scripts/Information/Format") .. ": " .. deviceVideoformat(),
        getString("Overlay/Scripts/Information/View") .. ": "
            .. string.format("%d %%, %d\u{B0}", math.floor(zoom * 100 + 0.5), turn)
            .. (#flips > 0 and (" " .. table.concat(flips, "")) or ""),
    }
end

function onLoad()
end

function onInitialize()
    addIntParameter("Text size", 8, 72, 16)
    addColorParameter("Text colour", 0xFFFFFFFF)
    addListParamater("Corner", "Top left", {"Top left", "Top right", "Bottom left", "Bottom right"})
    addBoolParameter("Panel", true)
    addBoolParameter("In saved images", true)
end

function onRender()
    setOverlayEnabled(getBoolParameter("In saved images"))
    setFont("OpenSans-Regular.ttf", getIntParameter("Text size"))
    lines = formatLines()

    local margin, padding = 10, 6
    local width, height = 0, 0
    for _, text in ipairs(lines) do
        local tw, th = textSize(text)
        width = math.max(width, tw)
        height = height + th
    end
    local lineHeight = height / #lines
    width = width + 2 * padding
    height = height + 2 * padding

    local corner = getListParameter("Corner")
    local x, y = margin, margin
    if corner == "Top right" or corner == "Bottom right" then
        x = graphicsWidth() - width - margin
    end
    if corner == "Bottom left" or corner == "Bottom right" then
        y = graphicsHeight() - height - margin
    end

    if getBoolParameter("Panel") then
        setColor(20, 20, 24)
        setAlpha(0.6)
        drawFilledRect(x, y, width, height)
    end
    local r, g, b = getColorParameter("Text colour")
    setColor(r, g, b)
    setAlpha(1)
    for i, text in ipairs(lines) do
        drawString(text, x + padding, y + padding + (i - 1) * lineHeight)
    end
end

function onClose()
    lines = {}
end
