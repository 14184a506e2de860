#include "app/entry.h"

#include "app/command_line.h"
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/product.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

constexpr size_t log_file_size = 5'242'880;
constexpr size_t log_file_count = 3;

// The program's logger: coloured console output and a rotating "log.txt" in the settings
// directory, as the default logger, with the session banner.
void set_up_logging()
{
    const fs::path log_file = helper::to_path(settings_directory()) / "log.txt";
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        helper::path_utf8(log_file), log_file_size, log_file_count, false);
    auto logger = std::make_shared<spdlog::logger>(helper::product_name, spdlog::sinks_init_list{console, file});
    spdlog::set_default_logger(logger);

    spdlog::info("################## new session ####################");
    spdlog::info("Version: {}", helper::product_version_string());
    spdlog::info("###################################################");
}

} // namespace

int app_main(int argc, char** argv)
{
    // Temporary files written before this moment belong to an earlier run.
    const auto started = std::filesystem::file_time_type::clock::now();
    try {
        const std::string product = helper::product_version_string();
        const fs::path exe_dir = helper::to_path(executable_directory());
        const fs::path data_dir = exe_dir / "data";
        helper::set_app_directories(helper::from_path(data_dir),
            helper::from_path(exe_dir.parent_path() / helper::to_path(helper::utf8_to_wide(product))));
        set_resource_directory(helper::from_path(data_dir));

        // The capture library and the process-wide device list; the library's notification
        // threads may run from here on.
        oq_imagesource::init_library();

        set_up_logging();
        // A settings file whose write a crash or a power loss cut short left its temporary file.
        helper::remove_stale_temporaries(settings_directory(), started);

        // The application context's run begins with the command line ...
        const app::SnapSettings snap = app::parse_command_line(argc, argv);
        // ... and goes on, once the user-interface layers exist, with the Qt application, the
        // model, the main window and the main controller (which receives snap), the event loop
        // and a restart on request; afterwards the controller is released. Until then the
        // program ends here, having done what has been built.
        static_cast<void>(snap);
        return 0;
    } catch (const std::exception& e) {
        spdlog::error("Unhandled Exception: {}", e.what());
        return -1;
    }
}
