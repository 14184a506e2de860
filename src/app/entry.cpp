#include "app/entry.h"

#include "app/logging.h"
#include "app/plugins.h"
#include "app/process_signals.h"
#include "app/qt_context.h"
#include "app/restart.h"
#include "app/settings_lock.h"
#include "helper/directories.h"
#include "helper/file_lock.h"
#include "helper/files.h"
#include "helper/product.h"
#include "helper/settings_folder.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

int app_main(int argc, char** argv)
{
    // Temporary files written before this moment belong to an earlier run.
    const auto started = std::filesystem::file_time_type::clock::now();
    application::ignore_broken_pipes();
    int code = 0;
    int signal = 0;
    try {
        const std::string product = helper::product_version_string();
        const fs::path exe_dir = helper::to_path(executable_directory());
        const fs::path data_dir = exe_dir / "data";
        helper::set_app_directories(helper::from_path(data_dir),
            helper::from_path(exe_dir.parent_path() / helper::to_path(helper::utf8_to_wide(product))));
        set_resource_directory(helper::from_path(data_dir));

        // The logger first: the capture library's threads log through the default logger, which
        // must not be replaced while one of them may be using it. A log or a settings folder that
        // cannot be written does not stop the program: the window tells the user.
        const std::optional<std::string> logging_problem = application::set_up_logging();
        oq_imagesource::init_library();
        helper::file_lock settings_lock;
        bool settings_owned = true;
        fs::path settings_folder;
        try {
            settings_folder = helper::to_path(settings_directory());
            helper::set_settings_folder(settings_folder);
            // The start-up notice of the logging problem says already that settings are not kept.
            if (application::settings_folder_problem(settings_folder))
                helper::settings_folder_unusable_told();
            settings_owned = application::own_settings_folder(settings_folder, settings_lock);
            // A settings file whose write a crash or a power loss cut short left its temporary
            // file; one that another instance is writing now stays.
            helper::remove_stale_temporaries(helper::from_path(settings_folder), started);
        } catch (const std::exception& e) {
            spdlog::warn("The settings folder cannot be used: {}", e.what());
        }

        auto context = std::make_shared<application::qt_context>();
        context->set_name(product);
        if (logging_problem)
            context->add_start_up_notice(*logging_problem);
        context->set_settings_folder_lock(std::move(settings_lock), settings_owned, settings_folder);
        application::install_application_context(context);
        const std::weak_ptr<application::qt_context> ours = context;
        context.reset();
        run_application(argc, argv);
        // The user was shown why; the exit code says it as well.
        if (const auto ran = ours.lock(); ran && ran->restart_failed())
            code = application::restart_failed_exit_code;
        if (const auto ran = ours.lock())
            signal = ran->ending_signal();
    } catch (const std::exception& e) {
        shutdown_application();
        spdlog::error("Unhandled Exception: {}", e.what());
        code = -1;
    }
    shutdown_application();
    // The context owns the model and with it the image writer's thread: both end here, while
    // the logger is still there to hear them.
    application::install_application_context(nullptr);
    // The capture library's threads end only among the static objects, in no set order with
    // the logger.
    oq_imagesource::end_library_logging();
    spdlog::default_logger()->flush();
    // Ended by a signal, the program tells its caller so, once its close is done: a shell or a
    // script that ran it sees the signal, as from any command Ctrl-C or kill ended, and a script
    // stops at Ctrl-C instead of going on with its next command.
    if (signal != 0) {
        app::finish_script_commands();
        application::end_by_signal(signal);
    }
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
