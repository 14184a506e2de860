// The application context's start-up sequence, its restart and the release of the controller.

#include "app/close_request_filter.h"
#include "app/command_line.h"
#include "app/display_connection.h"
#include "app/display_loss.h"
#include "app/gl_version.h"
#include "app/plugins.h"
#include "app/process_signals.h"
#include "app/qt_context.h"
#include "app/restart.h"
#include "app/settings_notices.h"
#include "app/start_up_notices.h"
#include "helper/directories.h"
#include "helper/guarded.h"
#include "helper/localization.h"
#include "helper/product.h"
#include "helper/utf8.h"
#include "model/main_model.h"
#include "ui/controller/main_view_controller.h"
#include "ui/controller/plugin_registry.h"
#include "ui/controller/window_settings.h"
#include "ui/dialogs/open_boxes.h"
#include "ui/window/qt_main_view.h"
#include "ui/window/qt_text.h"
#include "ui/window/screen_areas.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QSurfaceFormat>
#include <QtWidgets/QApplication>

#include <spdlog/spdlog.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <unistd.h>

namespace application {

namespace {

// How long start-up waits for the display to answer.
constexpr std::chrono::seconds display_patience{5};

// Closes the program's controller when run is left by any way, an exception's included. Made
// after the window and before the controller, so it ends before the window and the Qt
// application go.
class ClosingScope {
public:
    explicit ClosingScope(qt_context& context) : context_(context) {}
    ~ClosingScope() { context_.close_controller(); }
    ClosingScope(const ClosingScope&) = delete;
    ClosingScope& operator=(const ClosingScope&) = delete;

private:
    qt_context& context_;
};

} // namespace

void qt_context::run(int& argc, char** argv)
{
    const app::SnapSettings snap = app::parse_command_line(argc, argv);

    // Prepared but left uninstalled: asking Qt for 3.3 gives a core profile on this platform, which
    // has no luminance textures for grey and Bayer frames; Qt's default context on Mesa is a 4.5
    // compatibility one.
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setSwapInterval(1);
    static_cast<void>(format);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (high_dpi_scaling()) {
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    } else {
        QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    }
    // The live view draws through GLEW on GLX: X11, or XWayland under Wayland. A platform the
    // user chose is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (QString::fromLocal8Bit(std::getenv("QT_QPA_PLATFORM")).startsWith(QLatin1String("xcb")))
        wait_for_display(display_patience);

    auto application = std::make_unique<QApplication>(argc, argv);
    // Numbers are written and read with a point whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    const DisplayLossWatch displayLoss([this] { end_without_display(); });

    application->setWindowIcon(QIcon(load_pixmap(L"main_icon.png")));
    QCoreApplication::setOrganizationName("Corvane Europe GmbH");
    QCoreApplication::setOrganizationDomain("corvane-europe.example");
    QCoreApplication::setApplicationName(QString::fromStdString(name()));
    QCoreApplication::setApplicationVersion(helper::application_version);

    // A style sheet that cannot be read leaves Qt's own style; the log says which file and why.
    try {
        const std::filesystem::path sheet = helper::to_path(get_resource_directory()) / "dark-theme.txt";
        if (std::filesystem::exists(sheet))
            application->setStyleSheet(load_style_sheet(helper::path_utf8(sheet)));
    } catch (const std::exception& e) {
        spdlog::error("The style sheet cannot be used: {}", e.what());
    }

    log_gl_version(app::probe_gl_version());

    const WindowSettings settings = load_window_settings(app::available_screen_areas());
    if (auto problem = Localization::loadLanguageOrEnglish(settings.language))
        add_start_up_notice(std::move(*problem));
    spdlog::info("Language: {}", helper::wide_to_utf8(Localization::getLanguage()));
    if (!settingsOwned_)
        add_start_up_notice(settings_in_use_notice(settingsFolder_));

    model_ = std::make_shared<app::MainModel>();
    // Deleted here, after the controller and before the Qt application; the shared pointer the
    // controller holds never deletes it.
    auto window = std::make_unique<app::QtMainView>(settings.left, settings.top, settings.right - settings.left,
                                                    settings.bottom - settings.top, snap.snap_mode);
    set_main_window(window.get());
    const ClosingScope closing(*this);
    // A controller left from an earlier run goes before the new one is made: assigning alone
    // would make the new one while the old one is still there, and the old one's destructor
    // would then take away the plug-in broadcast the new one has just installed.
    controller_.reset();
    controller_ = std::make_unique<MainViewController>(std::shared_ptr<app::IMainView>(window.get(), [](app::IMainView*) {}),
                                                       model_, snap.snap_mode, snap.snap_directory, &app::create_plugins);

    // Before the window is shown: the window system may ask it to close as soon as it is mapped.
    auto closeRequests = std::make_unique<CloseRequestFilter>(*window);
    // A signal closes the window as its close button does; once the window has gone, it answers
    // the box that is still open after the loop.
    const QPointer<app::QtMainView> shown = window.get();
    EndSignals endSignals([shown](int) {
        if (shown)
            shown->requestEnd();
        else
            app::answerOpenBox();
    });
    window->show();
    show_start_up_notices(window.get(), startUpNotices_);
    startUpNotices_.clear();
    exitCode_ = QApplication::exec();
    spdlog::info("Application ended with retuncode {}", exitCode_);
    // Every setting is written (a loop ended by a component has not closed the devices yet)
    // before the user hears what could not be, and before a new instance reads them.
    close_controller();
    closeRequests.reset();
    // Gone before a box runs the event loop again: its heartbeat must not reach the controller.
    window.reset();
    // Asked to end by a signal, the program waits for nobody's answer.
    tell_settings_not_saved(endSignals.first() == 0);
    if (settingsLock_.held()) {
        settingsLock_.release();
        spdlog::info("The settings folder is free for another instance");
    }
    // Asked to end, the program does not come back, also when a language change had asked it to.
    endingSignal_ = endSignals.first();
    if (exitCode_ == -1 && endingSignal_ == 0)
        restart(argc, argv);
    // Then the window and the Qt application end, in this order.
}

void qt_context::end_without_display()
{
    // Reported again from inside this work (it ran into the display after all): what is finished
    // by now stays.
    static bool ending = false;
    if (ending) {
        spdlog::error("The display went away: the program ends at once");
        spdlog::default_logger()->flush();
        ::_exit(display_lost_exit_code);
    }
    ending = true;
    spdlog::error("The display went away: the program ends without its window, once its recordings are finished "
                  "and its settings saved");
    if (auto* window = dynamic_cast<app::QtMainView*>(main_window_.data()))
        window->loseDisplay();
    helper::guarded("MainViewController::close_without_window", [this] {
        if (controller_)
            controller_->close_without_window();
    });
    helper::guarded("finish_script_commands", [] { app::finish_script_commands(); });
    // Everything is on disk. The destructors are not run: the threads of the cameras and the
    // libraries still run, and would find what they use gone.
    spdlog::info("Application ended without its display, with code {}", display_lost_exit_code);
    spdlog::default_logger()->flush();
    ::_exit(display_lost_exit_code);
}

void qt_context::close_controller() noexcept
{
    // A loop ended without the window closing (an exit asked for by a component, an exception)
    // still closes the devices and the plug-ins while the window is there.
    helper::guarded("MainViewController::on_closing", [this] {
        if (controller_ && !controller_->closed())
            controller_->on_closing();
    });
    helper::guarded("qt_context::release_controller", [this] { release_controller(); });
    set_main_window(nullptr);
}

void qt_context::restart(int argc, char** argv)
{
    const QString program = QCoreApplication::applicationFilePath();
    spdlog::info("Restart application: {}", program.toStdString());
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::string failure = start_detached(program, arguments);
    if (failure.empty())
        return;
    // Without a word the program would just vanish.
    restartFailed_ = true;
    spdlog::error("Restart application: the new instance could not be started: {}", failure);
    show_restart_failure(program, failure);
}

void qt_context::release_controller()
{
    // Plug-ins still registered (their controller was released without its window closing)
    // are shut down in their order while their controller and the logger are there: left in
    // the process's registry they would end among the static objects, after the logger.
    PluginRegistry::instance()->shutdown();
    controller_.reset();
}

} // namespace application
