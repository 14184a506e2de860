#include "app/entry.h"

#include "app/qt_context.h"
#include "app/restart.h"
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
    int code = 0;
    try {
        const std::string product = helper::product_version_string();
        const fs::path exe_dir = helper::to_path(executable_directory());
        const fs::path data_dir = exe_dir / "data";
        helper::set_app_directories(helper::from_path(data_dir),
            helper::from_path(exe_dir.parent_path() / helper::to_path(helper::utf8_to_wide(product))));
        set_resource_directory(helper::from_path(data_dir));

        // The logger first: the capture library's threads log through the default logger, which
        // must not be replaced while one of them may be using it.
        set_up_logging();
        oq_imagesource::init_library();
        // A settings file whose write a crash or a power loss cut short left its temporary file.
        helper::remove_stale_temporaries(settings_directory(), started);

        auto context = std::make_shared<application::qt_context>();
        context->set_name(product);
        application::install_application_context(context);
        const std::weak_ptr<application::qt_context> ours = context;
        context.reset();
        run_application(argc, argv);
        // The user was shown why; the exit code says it as well.
        if (const auto ran = ours.lock(); ran && ran->restart_failed())
            code = application::restart_failed_exit_code;
    } catch (const std::exception& e) {
        shutdown_application();
        spdlog::error("Unhandled Exception: {}", e.what());
        code = -1;
    }
    shutdown_application();
    // The context owns the model and with it the image writer's thread: both end here, while
    // the logger is still there to hear them.
    application::install_application_context(nullptr);
    spdlog::default_logger()->flush();
    return code;
}

void run_application(int argc, char** argv)
{
    const auto context = application::get_application_context();
    if (context)
        context->run(argc, argv);
}

void shutdown_application()
{
    if (const auto context = application::get_application_context())
        context->release_controller();
}
