/*
 * Answers the calls that code under test makes on the installed application context: each dialog
 * takes the front entry of a queue the test filled, drawing goes to memory, and requests to open a
 * file, load a pixmap or exit are only noted down. One mutex guards the queue, the records and the
 * settings, and the getters hand out copies taken under it, so a test may look while another
 * thread calls. Queue the answers before the code that shows the dialogs runs, install the context
 * through the scoped guard, and read the records afterwards.
 */
#pragma once

// An application context for tests of every layer above the drawing layer: off-screen graphics
// and pixel buffers in memory, scripted dialog answers, and a record of what was asked. Header
// only; a test that uses it links dd_gx (and with it Qt Gui).

#include "gx/graphics.h"
#include "gx/pixmap.h"
#include "gx/qt/memory_graphics.h"
#include "helper/application_context.h"
#include "imagetypes/image_types.h"

#include <QtGui/QPixmap>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class TestApplicationContext : public application::IApplicationContext {
public:
    // What the next dialogs answer, in order: a text is the chosen path, directory or input,
    // nullopt a cancelled dialog. With no answer left a dialog is cancelled.
    void queueDialogAnswer(std::optional<std::wstring> answer)
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    // Changes only what high_dpi_scaling() reports; dpi() stays at 96 by 96 either way.
    void setHighDpiScaling(bool on)
    {
        std::lock_guard lock(mutex_);
        highDpi_ = on;
    }

    std::string name() const { return locked(name_); }
    // One line per dialog shown: its kind and caption, as "save_image_dialog: Save".
    std::vector<std::wstring> dialogs() const { return locked(dialogs_); }
    std::vector<std::wstring> openedFiles() const { return locked(openedFiles_); }
    std::vector<int> exitCodes() const { return locked(exitCodes_); }
    std::vector<std::wstring> pixmapRequests() const { return locked(pixmapRequests_); }
    int graphicsCreated() const { return locked(graphicsCreated_); }

    void set_name(const std::string& name) override
    {
        std::lock_guard lock(mutex_);
        name_ = name;
    }
    void run(int&, char**) override {}
    void release_controller() override {}
    std::pair<float, float> dpi() const override { return {96.0f, 96.0f}; }
    bool high_dpi_scaling() const override { return locked(highDpi_); }

    std::shared_ptr<cvngx::IImageBuffer> create_pixel_buffer(int32_t width, int32_t height, int32_t stride,
                                                             cvngx::PixelFormat format) override
    {
        return std::make_shared<cvngx::Pixmap>(width, height, stride, format);
    }

    std::shared_ptr<cvngx::Graphics> create_graphics(const cvn_imagesource::image_descriptor& image,
                                                     bool argb) override
    {
        // Checked before the cast to PixelFormat below: types 1 to 14 pass, while 0 or 15 throws
        // and is not counted in graphicsCreated_.
        if (image.type < 1 || image.type > 14)
            throw std::runtime_error("Unknown image_type.");
        {
            // The inner block releases the mutex before the graphics are made, so the count
            // includes a creation that throws afterwards.
            std::lock_guard lock(mutex_);
            ++graphicsCreated_;
        }
        return app::QtView::createMemoryGraphics(image.data, image.width, image.height, image.stride,
                                                 static_cast<cvngx::PixelFormat>(image.type), argb);
    }

    bool open_file_dialog(const std::wstring& caption, const std::wstring&, const std::vector<application::FileFilter>&,
                          std::wstring& path, std::wstring& directory) override
    {
        return answerFile(L"open_file_dialog: " + caption, path, directory);
    }
    bool save_file_dialog(const std::wstring& caption, const std::wstring&, const std::vector<application::FileFilter>&,
                          std::wstring& path, std::wstring& directory) override
    {
        return answerFile(L"save_file_dialog: " + caption, path, directory);
    }
    bool save_image_dialog(const std::wstring& caption, std::wstring& path, std::wstring& directory) override
    {
        return answerFile(L"save_image_dialog: " + caption, path, directory);
    }
    bool open_directory_dialog(const std::wstring& startDirectory, std::wstring& directory) override
    {
        const auto answer = next(L"open_directory_dialog: " + startDirectory);
        // A cancelled dialog and an empty answer end alike here: directory is cleared and the
        // result is false. The file dialogs differ, as answerFile() leaves its outputs untouched
        // on a cancel and accepts an empty text.
        directory = answer.value_or(L"");
        return !directory.empty();
    }
    bool text_input_dialog(const std::wstring& title, const std::wstring&, std::wstring& text) override
    {
        const auto answer = next(L"text_input_dialog: " + title);
        // An empty answer counts as a cancel, and text keeps what the caller had in it.
        if (!answer || answer->empty())
            return false;
        text = *answer;
        return true;
    }

    void open_local_file(const std::wstring& path) override
    {
        std::lock_guard lock(mutex_);
        openedFiles_.push_back(path);
    }
    // Returns to the caller, so the code after an exit request goes on running in a test.
    void exit(int code) override
    {
        std::lock_guard lock(mutex_);
        exitCodes_.push_back(code);
    }
    void restart(int, char**) override {}

    QPixmap load_pixmap(const std::wstring& name) override
    {
        std::lock_guard lock(mutex_);
        pixmapRequests_.push_back(name);
        return QPixmap();
    }

private:
    template <typename T>
    T locked(const T& value) const
    {
        // The returned copy is made before the lock is released. Callers pass the member by
        // reference, so it is first read here, under the mutex.
        std::lock_guard lock(mutex_);
        return value;
    }

    // Notes the dialog even when no answer is left. Noting it and taking the answer happen under
    // one lock, so with dialogs from several threads the nth record still belongs to the nth
    // answer.
    std::optional<std::wstring> next(std::wstring dialog)
    {
        std::lock_guard lock(mutex_);
        dialogs_.push_back(std::move(dialog));
        if (answers_.empty())
            return std::nullopt;
        auto answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }

    bool answerFile(std::wstring dialog, std::wstring& path, std::wstring& directory)
    {
        const auto answer = next(std::move(dialog));
        if (!answer)
            return false;
        path = *answer;
        // Only a forward slash splits: "/tmp/a.png" gives "/tmp", while "a.png" and "/a.png" both
        // give an empty directory.
        const auto slash = answer->rfind(L'/');
        directory = slash == std::wstring::npos ? std::wstring() : answer->substr(0, slash);
        return true;
    }

    // Not recursive: locked() and next() take it themselves, so calling either with it held would
    // deadlock.
    mutable std::mutex mutex_;
    std::deque<std::optional<std::wstring>> answers_;
    bool highDpi_ = true;
    std::string name_;
    std::vector<std::wstring> dialogs_;
    std::vector<std::wstring> openedFiles_;
    std::vector<int> exitCodes_;
    std::vector<std::wstring> pixmapRequests_;
    int graphicsCreated_ = 0;
};

// Installs a context for the scope of a test and puts the previous one back.
class ScopedApplicationContext {
public:
    explicit ScopedApplicationContext(std::shared_ptr<application::IApplicationContext> context)
        : previous_(application::install_application_context(std::move(context)))
    {
    }
    // Guards that nest must end in reverse order, or an outer context is put back too early.
    ~ScopedApplicationContext() { application::install_application_context(std::move(previous_)); }
    ScopedApplicationContext(const ScopedApplicationContext&) = delete;
    ScopedApplicationContext& operator=(const ScopedApplicationContext&) = delete;

private:
    std::shared_ptr<application::IApplicationContext> previous_;
};

} // namespace testsupport
