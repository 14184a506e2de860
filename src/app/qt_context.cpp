#include "app/qt_context.h"

#include "app/dialog_filters.h"
#include "app/style_sheet_check.h"
#include "gx/graphics.h"
#include "gx/opengl/gl_pixel_buffer.h"
#include "gx/qt/memory_graphics.h"
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/localization.h"
#include "helper/read_file.h"
#include "helper/utf8.h"
#include "imagetypes/image_types.h"
#include "imageutil/image_util.h"
#include "model/main_model.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QMessageBox>

#include <spdlog/spdlog.h>

#include <optional>
#include <stdexcept>

namespace application {

namespace {

using app::qtText;
using app::wideText;

constexpr QFileDialog::Options file_dialog_options = QFileDialog::DontUseNativeDialog;
constexpr QFileDialog::Options save_dialog_options = QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog;

// One file name, as the data directory's pictures are named: a name from anywhere else could
// reach outside the folder.
bool isPlainFileName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == std::wstring::npos
        && name.find(L'\0') == std::wstring::npos;
}

// Why xdg-open did not open a file, by its exit code (xdg-open(1)): 2 the file is missing, 3 no
// program is set up for its kind, 4 the program set up for it failed.
const char* launcherFailure(int exitCode)
{
    switch (exitCode) {
    case 2:
        return "Messages/OpenFileMissing";
    case 3:
        return "Messages/OpenFileNoProgram";
    default:
        return "Messages/OpenFileProgramFailed";
    }
}

// xdg-open as open_local_file runs it. When its owner goes while it still waits for the program
// it started, it is ended without an answer: no box while the window closes.
class FileLauncher : public QProcess {
public:
    using QProcess::QProcess;
    ~FileLauncher() override { disconnect(); }
};

// A file that nothing opened: the log line, and a box over the window that names the file and
// says why.
void tellNotOpened(QWidget* window, const std::wstring& path, const char* reasonKey, const std::string& logged)
{
    spdlog::error("The file '{}' could not be opened: {}", helper::utf8_for_log(path), logged);
    QMessageBox box(window);
    box.setWindowTitle(qtText(Localization::getString("Messages/Error")));
    box.setIcon(QMessageBox::Warning);
    box.setText(qtText(app::controller::formatted("Messages/OpenFileFailed", path, Localization::getString(reasonKey))));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

} // namespace

qt_context::qt_context() : dialogs_(qtDialogs()) {}

qt_context::~qt_context() = default;

void qt_context::set_name(const std::string& name)
{
    name_ = name;
}

std::pair<float, float> qt_context::dpi() const
{
    return {96.0f, 96.0f};
}

bool qt_context::high_dpi_scaling() const
{
    return true;
}

std::shared_ptr<cvngx::IImageBuffer> qt_context::create_pixel_buffer(int32_t width, int32_t height, int32_t stride,
                                                                     cvngx::PixelFormat format)
{
    return std::make_shared<cvngx::OpenGL::Pixelbuffer>(width, height, stride, format, 0u);
}

std::shared_ptr<cvngx::Graphics> qt_context::create_graphics(const cvn_imagesource::image_descriptor& image, bool argb)
{
    const cvngx::PixelFormat format = ImageUtil::toPixelFormat(image.type);
    return app::QtView::createMemoryGraphics(image.data, image.width, image.height, image.stride, format, argb);
}

bool qt_context::open_file_dialog(const std::wstring& caption, const std::wstring& combinedName,
                                  const std::vector<FileFilter>& filters, std::wstring& path, std::wstring& directory)
{
    const FilterList list = buildFilterList(combinedName, filters);
    FileDialogRequest request;
    request.parent = main_window_.data();
    request.caption = qtText(caption);
    request.directory = qtText(directory);
    request.filter = qtText(list.text());
    request.selectedFilter = qtText(list.selected);
    request.options = file_dialog_options;
    const FileDialogAnswer answer = dialogs_.file(request);
    if (answer.path.isEmpty())
        return false;
    path = wideText(answer.path);
    directory = folderOf(path);
    return true;
}

bool qt_context::save_file_dialog(const std::wstring& caption, const std::wstring& combinedName,
                                  const std::vector<FileFilter>& filters, std::wstring& path, std::wstring& directory)
{
    const FilterList list = buildFilterList(combinedName, filters);
    FileDialogRequest request;
    request.save = true;
    request.parent = main_window_.data();
    request.caption = qtText(caption);
    request.directory = qtText(directory);
    request.filter = qtText(list.text());
    request.selectedFilter = qtText(list.selected);
    request.options = save_dialog_options;
    const FileDialogAnswer answer = dialogs_.file(request);
    if (answer.path.isEmpty())
        return false;
    path = completeSavedName(wideText(answer.path), list.patternOf(wideText(answer.selectedFilter)));
    directory = folderOf(path);
    return true;
}

bool qt_context::save_image_dialog(const std::wstring& caption, std::wstring& path, std::wstring& directory)
{
    std::wstring filter;
    for (const auto& entry : imageFilterEntries()) {
        if (!filter.empty())
            filter += L";; ";
        filter += entry;
    }
    FileDialogRequest request;
    request.save = true;
    request.parent = main_window_.data();
    request.caption = qtText(caption);
    request.directory = qtText(directory);
    request.filter = qtText(filter);
    request.options = save_dialog_options;
    const FileDialogAnswer answer = dialogs_.file(request);
    if (answer.path.isEmpty())
        return false;
    path = withImageExtension(wideText(answer.path), imageExtensionOf(wideText(answer.selectedFilter)));
    directory = folderOf(path);
    return true;
}

bool qt_context::open_directory_dialog(const std::wstring& startDirectory, std::wstring& directory)
{
    directory = wideText(dialogs_.directory(qtText(startDirectory), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog));
    return !directory.empty();
}

bool qt_context::text_input_dialog(const std::wstring& title, const std::wstring& label, std::wstring& text)
{
    const TextInputAnswer answer = dialogs_.textInput(qtText(title), qtText(label));
    if (!answer.confirmed || answer.text.isEmpty())
        return false;
    text = wideText(answer.text);
    return true;
}

void qt_context::open_local_file(const std::wstring& path)
{
    std::error_code error;
    if (!std::filesystem::exists(helper::to_path(path), error)) {
        tellNotOpened(main_window_.data(), path, "Messages/OpenFileMissing", "does not exist");
        return;
    }
    // xdg-open is what the desktop's own opening (QDesktopServices) runs on Linux, but only its
    // exit code tells whether a program took the file: it is run here so that the user hears
    // when none did.
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) {
        tellNotOpened(main_window_.data(), path, "Messages/OpenFileNoLauncher", "xdg-open is not installed");
        return;
    }
    // Without a desktop xdg-open waits until the program it started ends: the process belongs to
    // the window (or the application), and the program it started outlives this one. Its output
    // goes where this program's goes, so that no full pipe holds the opened program.
    QObject* owner = main_window_ ? static_cast<QObject*>(main_window_.data()) : QCoreApplication::instance();
    auto* process = new FileLauncher(owner);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // The answer comes later, when this context may be gone: the window is asked for then.
    const QPointer<QWidget> window = main_window_;
    QObject::connect(process, &QProcess::errorOccurred, process, [window, process, path](QProcess::ProcessError failure) {
        if (failure != QProcess::FailedToStart)
            return;
        process->deleteLater();
        tellNotOpened(window.data(), path, "Messages/OpenFileNoLauncher", "xdg-open could not be started");
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [window, process, path](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status == QProcess::NormalExit && exitCode == 0)
                             return;
                         const int code = status == QProcess::NormalExit ? exitCode : -1;
                         tellNotOpened(window.data(), path, launcherFailure(code),
                                       "xdg-open ended with " + std::to_string(code));
                     });
    process->start(launcher, {qtText(path)});
}

void qt_context::exit(int code)
{
    QCoreApplication::exit(code);
}

QPixmap qt_context::load_pixmap(const std::wstring& name)
{
    std::lock_guard lock(pixmapMutex_);
    const auto found = pixmap_cache_.find(name);
    if (found != pixmap_cache_.end())
        return found->second;
    QPixmap pixmap;
    if (isPlainFileName(name)) {
        const std::wstring path = get_resource_directory() + L"/" + name;
        try {
            // Decoded from memory: read through the program's reader, a named pipe or a device in
            // place of the picture is refused, not waited on.
            const std::optional<std::string> bytes = helper::read_file(helper::to_path(path), helper::read_cap::picture);
            if (!bytes || !pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<uint>(bytes->size())))
                spdlog::warn("Failed to load the picture '{}'", helper::utf8_for_log(path));
        } catch (const std::exception& e) {
            spdlog::warn("Failed to load the picture: {}", e.what());
        }
    } else {
        spdlog::warn("Not a picture name of the data directory: '{}'", helper::utf8_for_log(name));
    }
    pixmap_cache_.emplace(name, pixmap);
    return pixmap;
}

void qt_context::set_main_window(QWidget* window)
{
    main_window_ = window;
}

void qt_context::add_start_up_notice(std::string notice)
{
    startUpNotices_.push_back(std::move(notice));
}

void qt_context::set_dialog_runner(DialogRunner runner)
{
    dialogs_ = std::move(runner);
}

void qt_context::set_settings_folder_lock(helper::file_lock lock, bool owned, std::filesystem::path folder)
{
    settingsLock_ = std::move(lock);
    settingsOwned_ = owned;
    settingsFolder_ = std::move(folder);
}

QString load_style_sheet(const std::string& path)
{
    const std::string text = load_text_file(helper::utf8_to_wide(path));
    // A sheet Qt cannot parse is dropped whole, and the window silently loses its look: said
    // here with the file, and Qt's own style is shown instead.
    if (const auto problem = style_sheet_problem(text)) {
        spdlog::error("The style sheet '{}' cannot be used: {}; Qt's own style is shown", path, *problem);
        return {};
    }
    const std::string data = helper::wide_to_utf8(get_resource_directory());
    const std::string sheet = replaceDataPath(text, data);
    return QString::fromUtf8(sheet.data(), static_cast<int>(sheet.size()));
}

std::shared_ptr<qt_context> get_qt_context()
{
    return std::dynamic_pointer_cast<qt_context>(get_application_context());
}

} // namespace application
