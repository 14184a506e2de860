// The histogram panel's curves.

#include "model/histogram.h"

#include "gx/graphics.h"
#include "gx/types/color.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace app {

namespace {

struct PlotColours {
    cvngx::Color fill;
    cvngx::Color line;
};

constexpr PlotColours red_plot{{160, 0, 0}, {200, 0, 0}};
constexpr PlotColours green_plot{{0, 120, 0}, {0, 160, 0}};
constexpr PlotColours blue_plot{{8, 32, 196}, {16, 64, 224}};
constexpr PlotColours grey_plot{{128, 128, 128}, {128, 128, 128}};
constexpr cvngx::Color empty_level{196, 196, 64};

// The integer part of the largest value of the level arrays.
int maximum_of(std::initializer_list<const float*> arrays)
{
    float largest = 0.0f;
    for (const float* a : arrays)
        largest = std::max(largest, *std::max_element(a, a + 256));
    return static_cast<int>(largest);
}

} // namespace

void Histogram::draw(cvngx::Graphics& g, int x, int y, int width, int height)
{
    std::wstring mode, channels;
    bool show_zeros = false;
    {
        std::lock_guard lock(settings_mutex_);
        mode = display_mode_->value();
        channels = channels_->value();
        show_zeros = show_zeros_->value();
    }

    fetch();
    int type = 0;
    {
        std::lock_guard lock(result_mutex_);
        if (current_) {
            const bool logarithmic = mode != L"Linear";
            for (size_t i = 0; i < display_.size(); ++i)
                display_[i] = histogram_display_value((*current_)[i], logarithmic);
            has_data_ = true;
            type = current_type_;
        }
    }
    if (has_data_ && type != 0 && type != shown_type_) {
        shown_type_ = type;
        // A grey picture has nothing to show in red, green and blue.
        if (type == cvn_imagesource::MONO8 || type == cvn_imagesource::MONO16) {
            std::lock_guard lock(settings_mutex_);
            channels_->setValue(L"Grayscale");
            channels = L"Grayscale";
        }
    }

    const float* red = display_.data() + histogram_red * 256;
    const float* green = display_.data() + histogram_green * 256;
    const float* blue = display_.data() + histogram_blue * 256;
    const float* grey = display_.data() + histogram_grey * 256;

    g.pushMatrix();
    g.matrix.translate(float(x), float(y));
    if (channels == L"RGB") {
        const int maximum = maximum_of({red, green, blue});
        const int h = height;
        drawChannel(g, red, red_plot.fill, red_plot.line, 0, 0, width, h, maximum, show_zeros);
        drawChannel(g, green, green_plot.fill, green_plot.line, 0, plot_spacing_ + h, width, h, maximum, show_zeros);
        drawChannel(g, blue, blue_plot.fill, blue_plot.line, 0, 2 * (plot_spacing_ + h), width, h - 1, maximum,
                    show_zeros);
    } else if (channels == L"R") {
        drawChannel(g, red, red_plot.fill, red_plot.line, 0, 0, width, height, maximum_of({red}), show_zeros);
    } else if (channels == L"G") {
        drawChannel(g, green, green_plot.fill, green_plot.line, 0, 0, width, height, maximum_of({green}), show_zeros);
    } else if (channels == L"B") {
        drawChannel(g, blue, blue_plot.fill, blue_plot.line, 0, 0, width, height, maximum_of({blue}), show_zeros);
    } else {
        drawChannel(g, grey, grey_plot.fill, grey_plot.line, 0, 0, width, height, maximum_of({grey}), show_zeros);
    }
    g.popMatrix();
}

void Histogram::drawChannel(cvngx::Graphics& g, const float* a, const cvngx::Color& fill, const cvngx::Color& line,
                            int x, int y, int width, int height, int maximum, bool show_zeros)
{
    // Without counts there is no scale (a channel a grey picture leaves empty), and one column
    // has no step between levels: nothing to draw then.
    if (!has_data_ || maximum <= 0 || width < 2 || height <= 0)
        return;

    g.setBlendMode(cvngx::BlendMode_Alpha);
    g.setLineWidth(1.0f);
    g.pushMatrix();
    g.matrix.translate(float(x), float(y));

    const float step = 255.0f / float(width - 1);
    std::vector<int> top(size_t(width), height);
    float p = 0.0f;
    for (int i = 0; i < width; ++i, p += step) {
        const int k = std::min(static_cast<int>(p), 255);
        const int next = std::min(k + 1, 255);
        const int count = static_cast<int>((a[next] - a[k]) * (p - float(k))) + static_cast<int>(a[k]);
        top[size_t(i)] = height - static_cast<int>(float(count) / float(maximum) * float(height));
    }

    for (int i = 0; i < width; ++i) {
        const int t = top[size_t(i)];
        const int j = std::min(i + 1, width - 1);
        g.setColor(fill);
        g.setAlpha(0.5f);
        g.fillRect(i, t, 1, std::max(1, height - t));
        g.setColor(line);
        g.setAlpha(1.0f);
        g.drawLine(float(i), float(t), float(j), float(top[size_t(j)]));
        g.fillRect(i, height, 1, 1);
    }

    if (show_zeros) {
        g.setColor(empty_level);
        for (int i = 0; i < width; ++i) {
            const int level = std::min(static_cast<int>(float(i) * step), 255);
            if (a[level] < 1.0f)
                g.fillRect(i, 0, 1, height);
        }
    }
    g.popMatrix();
}

} // namespace app
