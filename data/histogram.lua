-- Live histogram: the counts of the current frame as curves in a corner of the view. Asking for
-- the counts makes the device compute them (at most ten times a second).

-- The script functions exist from the first callback on, not yet while this top level runs.
local channels = {
    {name = "Red", read = function() return getHistogramChannelRed() end, colour = {230, 60, 60}},
    {name = "Green", read = function() return getHistogramChannelGreen() end, colour = {60, 200, 60}},
    {name = "Blue", read = function() return getHistogramChannelBlue() end, colour = {70, 110, 240}},
    {name = "Gray", read = function() return getHistogramChannelGray() end, colour = {200, 200, 200}},
}

local function shown(choice)
    if choice == "Red, green and blue" then
        return {channels[1], channels[2], channels[3]}
    end
    for _, channel in ipairs(channels) do
        if channel.name == choice then
            return {channel}
        end
    end
    return {channels[4]}
end

function onLoad()
end

function onInitialize()
    addListParamater("Channels", "Red, green and blue", {"Red, green and blue", "Red", "Green", "Blue", "Gray"})
    addIntParameter("Width", 128, 1024, 256)
    addIntParameter("Height", 40, 600, 120)
    addBoolParameter("Logarithmic", false)
    addFloatParameter("Opacity", 0.1, 1, 0.8)
    addBoolParameter("In saved images", false)
end

function onRender()
    setOverlayEnabled(getBoolParameter("In saved images"))
    local width = getIntParameter("Width")
    local height = getIntParameter("Height")
    local x = graphicsWidth() - width - 10
    local y = graphicsHeight() - height - 10
    local logarithmic = getBoolParameter("Logarithmic")
    local opacity = getFloatParameter("Opacity")

    setColor(16, 16, 20)
    setAlpha(opacity * 0.75)
    drawFilledRect(x, y, width, height)
    setLineWidth(1)
    setColor(120, 120, 120)
    drawRect(x, y, width, height)
    setFont("OpenSans-Regular.ttf", 12)
    setColor(220, 220, 220)
    drawString(getString("Overlay/Scripts/Histogram/Title"), x + 4, y + 2)

    for _, channel in ipairs(shown(getListParameter("Channels"))) do
        local counts = channel.read()
        if counts == nil then
            return -- the device has no histogram
        end
        local largest = 0
        local values = {}
        for i = 1, 256 do
            local v = counts[i]
            if logarithmic and v > 1 then
                v = math.log(v)
            end
            values[i] = v
            largest = math.max(largest, v)
        end
        if largest > 0 then
            setColor(channel.colour[1], channel.colour[2], channel.colour[3])
            setAlpha(opacity)
            local step = width / 255
            for i = 1, 255 do
                drawLine(x + (i - 1) * step, y + height - values[i] / largest * (height - 1),
                         x + i * step, y + height - values[i + 1] / largest * (height - 1))
            end
        end
    end
end

function onClose()
end
