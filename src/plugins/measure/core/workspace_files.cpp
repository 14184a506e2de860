// Objects files and the CSV export of a workspace.

#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/measure/core/csv_export.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/objects_file.h"
#include "plugins/measure/core/workspace.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <utility>

namespace Dodadar {

std::string Workspace::objectsToJson() const
{
    // No lock: the callers hold mutex_ or are the GUI thread, the only one that changes the list.
    try {
        return objectsToText(objects_);
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure objects. what(): {}", e.what());
        // Empty text is the failure signal; recordSnapshot relies on it to skip the undo step.
        return {};
    }
}

bool Workspace::objectsFromJson(const std::string& text)
{
    try {
        // Parsed and watched before the lock is taken, so an exception here leaves the list as it
        // was.
        ObjectsRead read = objectsFromText(text, this);
        for (const auto& object : read.objects)
            watch(object);
        std::lock_guard lock(mutex_);
        objects_.insert(objects_.end(), read.objects.begin(), read.objects.end());
        // False does not mean that nothing was added: with five elements of which one is damaged,
        // four are appended and the result is still false.
        return read.damaged == 0;
    } catch (const std::exception& e) {
        spdlog::error("Failed to deserialize measure objects. what(): {}", e.what());
        return false;
    }
}

bool Workspace::saveObjects(const std::wstring& path, std::string* reason)
{
    // Returns false in every case, so each failure path can store its reason and leave in one
    // statement; a null reason is skipped.
    const auto failed = [reason](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    try {
        const cvngx::Vec2f format = formatSize();
        std::string text;
        {
            std::lock_guard lock(mutex_);
            // Only the making of the text needs the lock. The disk write comes after it, so
            // threads drawing the objects do not wait for the disk.
            text = objectsToFileText(objects_, format);
        }
        if (text.empty())
            return failed("the objects could not be written as text");
        helper::write_file(path, text);
        return true;
    } catch (const helper::file_write_error& e) {
        // Handled ahead of the general case because only this exception type offers reason(); the
        // log gets the full message, the caller the shorter cause.
        spdlog::error("Failed to save measure objects. what(): {}", e.what());
        return failed(e.reason());
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure objects. what(): {}", e.what());
        return failed(e.what());
    }
}

bool Workspace::loadObjects(const std::string& path)
{
    try {
        std::filesystem::path file = helper::to_path(helper::utf8_to_wide(path));
        // A relative path names a file in the settings directory.
        if (file.is_relative())
            file = helper::to_path(settings_directory()) / file;
        std::error_code ec;
        const bool exists = std::filesystem::exists(file, ec);
        // A file that is simply absent goes on to the branch below. Any other error, such as a
        // directory that may not be read, is thrown so that the log does not call the file
        // missing.
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw std::filesystem::filesystem_error("exists", file, ec);
        if (!exists) {
            spdlog::error("Failed to load measure objects. No file '{}'", helper::path_utf8(file));
            return false;
        }
        ObjectsRead read;
        // Object files grow with the user's drawings: their own, larger cap.
        const std::string text = load_text_file(helper::from_path(file), helper::read_cap::objects);
        try {
            read = objectsFromText(text, this);
        } catch (const std::exception& e) {
            // Nothing of the file is usable: the objects shown stay.
            spdlog::error("Failed to deserialize measure objects. what(): {}", e.what());
            // Leaves before the swap, so the list, the selection and the undo history are
            // untouched.
            return false;
        }
        // The file's drawings fitted to this device's image through their relative points.
        const cvngx::Vec2f format = formatSize();
        // Both sizes are needed because the objects live in the image as shown: with a format of
        // 1920 x 1080 and the view turned by a quarter, the shown size is 1080 x 1920.
        fitFileObjects(read.objects, format, shownSize(format));
        for (const auto& object : read.objects)
            watch(object);
        {
            std::lock_guard lock(mutex_);
            // After the swap the replaced objects sit in read, which outlives this block, so the
            // list's references to them are dropped after mutex_ is released.
            objects_.swap(read.objects);
            clearSelectionAndActive();
            // Called directly because pushUndo would lock mutex_ again. It must follow the swap,
            // as it records whatever objects_ holds at that moment.
            recordSnapshot(nullptr);
        }
        notifyChanged();
        // The new objects are in place by now, even when skipped elements make the result false.
        return read.damaged == 0;
    } catch (const std::exception& e) {
        spdlog::error("Failed to load measure objects. what(): {}", e.what());
        return false;
    }
}

bool Workspace::exportCSV(const std::wstring& path)
{
    try {
        // Works on a copy of the list, so mutex_ is free while the text is built and written.
        const ObjectList list = objects();
        if (list.empty())
            return false;
        const std::string text = csvText(list, helper::wide_to_utf8(unitSymbol()));
        helper::write_file(path, text);
        return true;
    } catch (const std::exception& e) {
        spdlog::error("Failed to save CSV. what(): {}", e.what());
        return false;
    }
}

} // namespace Dodadar
