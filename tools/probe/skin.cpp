// dodadar-probe skin [FILE]: reads the GUI skin (the data directory's "windows10.json", or
// FILE) into a GUI context over a memory surface, as a live view does, and prints what the
// context holds: fonts, colours, styles with their boxes, colours and states, then the log
// lines the reading wrote.

#include "probe_command.h"

#include "gx/controls/gui_context.h"
#include "gx/controls/style.h"
#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/image_font.h"
#include "gx/qt/memory_graphics.h"

#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"

#include <QtGui/QImage>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace {

// Checks that a skin can be read and parsed, then lets a GUI context load it and turns the loaded
// tables into text. run_skin reads the file twice: first as plain text, so a missing or malformed
// skin ends with a failure code, then through the context itself. While either read runs, a
// LogLines object stands in for the default logger. Styles are printed recursively, because each
// state of a style is itself a style, and small formatters turn colours, boxes and fonts into
// strings.
std::string hex(cvngx::Color c)
{
    // Alpha is left out when the colour is fully opaque: 255, 128, 0 with alpha 255 gives
    // "ff8000", with alpha 128 "ff800080".
    return c.a == 255 ? fmt::format("{:02x}{:02x}{:02x}", c.r, c.g, c.b)
                      : fmt::format("{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a);
}

std::string box(const cvngx::Box& b)
{
    return fmt::format("{} {} {} {}", b.left, b.top, b.right, b.bottom);
}

std::string font(const cvngx::ImageFont* f)
{
    // A null font is a valid value here, not an error.
    if (!f)
        return "none (labels use the default font)";
    return fmt::format("{} {} px", std::filesystem::path(f->fontFile()).filename().string(), f->pixelSize());
}

// Each nesting level adds two spaces to the indent. The recursion ends at a style without states,
// so no style may be reachable from its own states.
void print_style(const cvngx::Style& s, const std::string& indent)
{
    std::printf("%spadding %s\n", indent.c_str(), box(s.padding).c_str());
    std::printf("%sborder %s\n", indent.c_str(), box(s.border).c_str());
    std::printf("%smargin %s\n", indent.c_str(), box(s.margin).c_str());
    std::printf("%sborderColor %s\n", indent.c_str(), hex(s.borderColor).c_str());
    std::printf("%sbackgroundColor %s\n", indent.c_str(), hex(s.backgroundColor).c_str());
    std::printf("%sskinColor %s\n", indent.c_str(), hex(s.skinColor).c_str());
    std::printf("%stextcolor %s\n", indent.c_str(), hex(s.textcolor).c_str());
    std::printf("%sfont %s\n", indent.c_str(), font(s.font).c_str());
    for (const auto& [name, state] : s.states) {
        std::printf("%sstate %s:\n", indent.c_str(), name.c_str());
        // A null state still gets its name line, with nothing beneath it.
        if (state)
            print_style(*state, indent + "  ");
    }
}

// Collects the default logger's lines while it lives, in place of the console.
class LogLines {
public:
    // The old logger is taken in the initialiser list, before the body replaces it. The ring
    // buffer keeps the last 1000 lines and drops older ones.
    LogLines() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)), old_(spdlog::default_logger())
    {
        auto logger = std::make_shared<spdlog::logger>("probe", sink_);
        // Level and text only, as in "warning: text"; without a time stamp, two runs can be
        // compared.
        logger->set_pattern("%l: %v");
        spdlog::set_default_logger(logger);
    }
    // Puts back the logger found at construction, so overlapping instances must end in reverse
    // order of their creation.
    ~LogLines() { spdlog::set_default_logger(old_); }
    std::vector<std::string> lines() const { return sink_->last_formatted(); }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> old_;
};

int run_skin(const probe::Args& args)
{
    const probe::Args files = probe::positionals(args);
    if (files.size() > 1)
        throw std::invalid_argument("expects at most one skin file (usage: skin [FILE])");
    const std::wstring path = files.empty() ? std::wstring() : helper::utf8_to_wide(files[0]);
    // The spelled-out name serves the messages and the check below; the context gets path, which
    // stays empty when no FILE was given.
    const std::wstring shown =
        files.empty() ? helper::from_path(helper::to_path(get_resource_directory()) / "windows10.json") : path;
    std::printf("skin: %s\n", helper::utf8_for_log(shown).c_str());

    // The GUI context logs a skin it cannot read and goes on; the probe says so plainly.
    std::string text;
    {
        // Lines logged during this read are discarded with the object, as the failure gets its own
        // message on stderr.
        LogLines quiet;
        text = load_text_file(shown);
    }
    // Empty text counts as a failed read, so a file of no bytes ends here too.
    if (text.empty()) {
        std::fprintf(stderr, "dodadar-probe skin: cannot read %s\n", helper::utf8_for_log(shown).c_str());
        return probe::kFailed;
    }
    try {
        // Only the exception matters; the parsed value is dropped and the context reads the skin
        // for itself.
        [[maybe_unused]] const auto parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "dodadar-probe skin: %s does not parse: %s\n", helper::utf8_for_log(shown).c_str(),
                     e.what());
        return probe::kFailed;
    }

    // Must exist before the context is built, to catch what its reading logs, and last until the
    // lines are printed below.
    LogLines log;
    QImage surface(64, 64, QImage::Format_ARGB32);
    surface.fill(0);
    // The graphics object is handed the image's own memory, so surface is declared first and
    // destroyed after it. At four bytes a pixel, a row takes 64 * 4 = 256 bytes.
    auto g = app::QtView::createMemoryGraphics(surface.bits(), surface.width(), surface.height(),
                                               int32_t(surface.bytesPerLine()), cvngx::PixelFormat_RGB32, true);
    {
        // The inner block destroys the GUI context before end() is called on the graphics context
        // it was built over.
        cvngx::GuiContext gui(*g, path);
        std::printf("default font: %s\n", font(gui.defaultFont()).c_str());
        std::printf("fonts:\n");
        for (const auto& [name, f] : gui.fonts())
            std::printf("  %s: %s\n", name.c_str(), font(f).c_str());
        std::printf("colors:\n");
        for (const auto& [name, c] : gui.colors())
            std::printf("  %s: %s\n", name.c_str(), hex(c).c_str());
        std::printf("styles:\n");
        for (const auto& [name, style] : gui.styles()) {
            std::printf("  %s:\n", name.c_str());
            print_style(*style, "    ");
        }
    }
    g->context()->end();
    for (std::string line : log.lines()) {
        // The logger ends each formatted line with a line break; it is trimmed because printf adds
        // one.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::printf("log: %s\n", line.c_str());
    }
    // Logged complaints do not change the exit code: a skin that parses gives 0 even when log
    // lines follow.
    return 0;
}

const probe::ProbeCommand skin_command{"skin", "[FILE]",
    "Reads the GUI skin (data/windows10.json, or FILE) into a GUI context over a memory surface and prints its "
    "fonts, colours (hex), styles with boxes, colours and states, and any log line; exit 1 when it does not parse.",
    &run_skin};

} // namespace
