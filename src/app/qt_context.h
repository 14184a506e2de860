#pragma once

#include "app/dialog_runner.h"
#include "helper/application_context.h"
#include "helper/file_lock.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QPixmap>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MainViewController;
class QWidget;

namespace app {
class MainModel;
}

namespace application {

// The application context on Qt: pictures of the data directory, off-screen graphics and pixel
// buffers, the standard dialogs (parented to the main window), opening a file with the
// desktop, ending the event loop.
class qt_context : public IApplicationContext {
public:
    qt_context();
    ~qt_context() override;

    void set_name(const std::string& name) override;
    const std::string& name() const { return name_; }
    // The command line, the Qt application, the model, the main window and the main controller,
    // the event loop; then the devices and plug-ins close, settings that could not be saved are
    // told, the settings folder's lock goes, and a new instance starts when the loop ended
    // with -1. Returns the loop's code.
    void run(int& argc, char** argv) override;
    int exit_code() const { return exitCode_; }
    // The signal that asked the program to end (SIGINT, SIGTERM, SIGHUP), once run has returned;
    // 0 when none did.
    int ending_signal() const { return endingSignal_; }
    // Starts a new instance of the executable with the same arguments. A failure is logged and
    // shown to the user with its reason, and restart_failed tells of it afterwards.
    void restart(int argc, char** argv) override;
    bool restart_failed() const { return restartFailed_; }
    // Shuts down the plug-ins still registered, in their order, then deletes the main
    // controller (its destructor touches no widget). Again: nothing.
    void release_controller() override;
    // While the main window is still there: closes the controller unless the window closed it
    // (devices, then plug-ins), releases it and forgets the window. Again: nothing.
    void close_controller() noexcept;
    // The display has gone (GUI thread, from where Qt or Xlib report it): the waits in progress
    // below are waited out and the close's work that has not begun is done, without the window;
    // then the process ends with display_lost_exit_code, running no destructor. Never returns.
    [[noreturn]] void end_without_display();
    // The model, while the context holds it.
    std::shared_ptr<app::MainModel> model() const { return model_; }
    std::pair<float, float> dpi() const override;
    bool high_dpi_scaling() const override;
    std::shared_ptr<cvngx::IImageBuffer> create_pixel_buffer(int32_t width, int32_t height, int32_t stride,
                                                             cvngx::PixelFormat format) override;
    // Each result draws with a painter of its own, so graphics made on different threads (an
    // image being saved while a video records) never share one.
    std::shared_ptr<cvngx::Graphics> create_graphics(const cvn_imagesource::image_descriptor& image,
                                                     bool argb) override;
    bool open_file_dialog(const std::wstring& caption, const std::wstring& combinedName,
                          const std::vector<FileFilter>& filters, std::wstring& path, std::wstring& directory) override;
    bool save_file_dialog(const std::wstring& caption, const std::wstring& combinedName,
                          const std::vector<FileFilter>& filters, std::wstring& path, std::wstring& directory) override;
    bool save_image_dialog(const std::wstring& caption, std::wstring& path, std::wstring& directory) override;
    bool open_directory_dialog(const std::wstring& startDirectory, std::wstring& directory) override;
    bool text_input_dialog(const std::wstring& title, const std::wstring& label, std::wstring& text) override;
    // Runs xdg-open on the file; a box names the file and says why when it is missing, when no
    // xdg-open is there, or when xdg-open ends with an error (no program for the file's kind,
    // or that program failed).
    void open_local_file(const std::wstring& path) override;
    void exit(int code) override;
    // From the data directory on first use, then from the cache (also a picture that did not
    // load: it is not tried again). A name must be one file name; anything else gives a null
    // pixmap.
    QPixmap load_pixmap(const std::wstring& name) override;

    // The window the file dialogs are shown over; forgotten when it goes.
    void set_main_window(QWidget* window);
    // What start-up could not do, shown to the user in message boxes once the window shows.
    void add_start_up_notice(std::string notice);
    // Tests answer the dialogs through this.
    void set_dialog_runner(DialogRunner runner);
    // The lock this instance holds on its settings folder, kept until the last settings write;
    // `owned` false when another instance owns the folder, which the user is told at the start.
    void set_settings_folder_lock(helper::file_lock lock, bool owned, std::filesystem::path folder);

private:
    std::shared_ptr<app::MainModel> model_;
    std::unique_ptr<MainViewController> controller_;
    int exitCode_ = 0;
    int endingSignal_ = 0;
    bool restartFailed_ = false;
    std::mutex pixmapMutex_;
    std::map<std::wstring, QPixmap> pixmap_cache_;
    QPointer<QWidget> main_window_;
    std::string name_;
    DialogRunner dialogs_;
    std::vector<std::string> startUpNotices_;
    helper::file_lock settingsLock_;
    bool settingsOwned_ = true;
    std::filesystem::path settingsFolder_;
};

// The style sheet at that path with "_DATA_PATH_" replaced by the data directory; empty when
// the file cannot be read, or when its text cannot be a style sheet (empty, garbage, cut off;
// logged with the file).
QString load_style_sheet(const std::string& path);

// The process's context as the Qt implementation; empty when another one is installed.
std::shared_ptr<qt_context> get_qt_context();

} // namespace application
