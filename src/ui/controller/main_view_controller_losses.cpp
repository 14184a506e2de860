// The images the writer could not write, from its report to the user's box: noted on the
// writer's thread, told at a tick (a series' once the writer is done with its images), and what
// is left untold when the program closes, in one box before it ends.

#include "ui/controller/main_view_controller.h"

#include "helper/utf8.h"
#include "model/image_batch.h"
#include "model/save_failure.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using app::controller::formatted;
using app::controller::text;

uint64_t MainViewController::note_loss(const app::SaveFailure& failure)
{
    std::lock_guard lock(lossesMutex_);
    const uint64_t id = ++nextLoss_;
    untoldLosses_.push_back(UntoldLoss{id, failure.path, failure.reason, failure.batch});
    return id;
}

std::optional<MainViewController::UntoldLoss> MainViewController::take_loss(uint64_t id)
{
    std::lock_guard lock(lossesMutex_);
    const auto found =
        std::find_if(untoldLosses_.begin(), untoldLosses_.end(), [id](const UntoldLoss& loss) { return loss.id == id; });
    if (found == untoldLosses_.end())
        return std::nullopt;
    UntoldLoss taken = std::move(*found);
    untoldLosses_.erase(found);
    return taken;
}

bool MainViewController::loss_unsettled(uint64_t id) const
{
    std::lock_guard lock(lossesMutex_);
    return std::any_of(untoldLosses_.begin(), untoldLosses_.end(),
                       [id](const UntoldLoss& loss) { return loss.id == id && loss.batch && !loss.batch->settled(); });
}

uint64_t MainViewController::images_of(const UntoldLoss& loss)
{
    // A batch counts its failed image among those not written.
    return loss.batch ? std::max<uint64_t>(loss.batch->not_written(), 1) : 1;
}

void MainViewController::tell_untold_losses()
{
    std::vector<UntoldLoss> losses;
    {
        std::lock_guard lock(lossesMutex_);
        losses.swap(untoldLosses_);
    }
    if (losses.empty())
        return;
    // By folder, in the order the first loss of each came; each with the first reason given.
    struct Folder {
        std::wstring name;
        uint64_t images = 0;
        std::wstring reason;
    };
    std::vector<Folder> folders;
    for (const UntoldLoss& loss : losses) {
        const std::wstring name = helper::from_path(helper::to_path(loss.path).parent_path());
        auto found = std::find_if(folders.begin(), folders.end(), [&](const Folder& f) { return f.name == name; });
        if (found == folders.end())
            found = folders.insert(folders.end(), Folder{name, 0, loss.reason});
        found->images += images_of(loss);
    }
    std::wstring message = text("Messages/ImagesNotWrittenAtClose");
    for (const Folder& folder : folders)
        message += L"\n" + formatted("Messages/ImagesNotWrittenIn", std::to_wstring(folder.images), folder.name,
                                     folder.reason);
    spdlog::error("The program ends with images not written: {}", helper::utf8_for_log(message));
    // Without the window, or at a signal's end, the view tells it where nobody has to answer.
    view_->showMessageBox(text("Messages/ErrorMessageTitle"), message, view_, nullptr);
}
