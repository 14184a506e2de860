// The main controller's image-sequence docks: the settings dock, the timer dock with its start
// and stop, and the model's sequence events.

#include "ui/controller/main_view_controller.h"

#include "helper/clock.h"
#include "helper/utf8.h"
#include "model/file_claims.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/command_rules.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <spdlog/spdlog.h>

#include <algorithm>

using app::controller::formatted;
using app::controller::guarded;
using app::controller::text;
using InstancePtr = std::shared_ptr<app::DeviceInstance>;

namespace {

// Whole seconds to the next shot, halves up; an overdue shot is due now, not in 4294967 seconds.
unsigned seconds_to_next_shot(int64_t milliseconds)
{
    // 1499 ms gives 1999 / 1000 = 1 and 1500 ms gives 2. From 499 ms down the result is 0, and
    // -300 ms is first raised to 0.
    return static_cast<unsigned>((std::max<int64_t>(0, milliseconds) + 500) / 1000);
}

} // namespace

void MainViewController::show_sequence_settings()
{
    const InstancePtr instance = model_->selected_instance();
    if (!instance)
        return;
    const std::shared_ptr<app::ISequenceSettingsView> dock = view_->showSequenceSettings(instance->sequence.getSettings());
    if (!dock)
        return;
    // The handler is added only when no dock is remembered. Adding it again to a dock that is
    // still open would apply each change twice.
    if (!sequenceSettingsDock_.lock()) {
        dock->settings_changed += [this](app::IViewBase*, app::SequenceViewData data) {
            guarded("MainViewController::on_sequence_settings_changed", [&] { on_sequence_settings_changed(data); });
        };
        sequenceSettingsDock_ = dock;
    }
    update_sequence_settings();
}

void MainViewController::on_sequence_settings_changed(const app::SequenceViewData& data)
{
    // The settings go to the instance selected now. The timer dock is refreshed as well, since it
    // shows values of the same sequence.
    if (const InstancePtr instance = model_->selected_instance()) {
        instance->sequence.setSettings(data);
        update_sequence_timer();
    }
}

void MainViewController::update_sequence_settings()
{
    const auto dock = sequenceSettingsDock_.lock();
    if (!dock)
        return;
    const InstancePtr instance = model_->selected_instance();
    if (!instance) {
        // Forgotten before it is closed, so anything the closing sets off finds no dock here, and
        // the next one shown gets its handler afresh.
        sequenceSettingsDock_.reset();
        view_->closeSequenceSettings();
        return;
    }
    // More than a label: refresh_sequence_settings_enabled later finds the dock's device by this
    // name.
    dock->deviceName = instance->display_name();
    dock->update(instance->sequence.getSettings());
    dock->setEnabled(!instance->sequence.isRunning());
}

void MainViewController::refresh_sequence_settings_enabled()
{
    const auto dock = sequenceSettingsDock_.lock();
    if (!dock)
        return;
    // By the device the dock shows, which need not be the one whose sequence changed.
    bool running = false;
    // If no open device bears the dock's name, running stays false and the dock is enabled.
    for (const auto& [id, instance] : model_->devices()) {
        if (instance->display_name() == dock->deviceName)
            running = instance->sequence.isRunning();
    }
    dock->setEnabled(!running);
}

void MainViewController::show_sequence_timer()
{
    if (!model_->selected_instance())
        return;
    // Opened with empty data; the real values come from update_sequence_timer at the end, which
    // reaches the dock through sequenceTimerDock_ and so needs it set first.
    const std::shared_ptr<app::ISequenceTimerView> dock = view_->showSequenceTimer(app::SequenceTimerViewData{});
    if (!dock)
        return;
    if (!sequenceTimerDock_.lock()) {
        dock->start_clicked += [this](app::IViewBase*) {
            guarded("MainViewController::on_sequence_start_clicked", [this] { on_sequence_start_clicked(); });
        };
        dock->stop_clicked += [this](app::IViewBase*) {
            guarded("MainViewController::on_sequence_stop_clicked", [this] { on_sequence_stop_clicked(); });
        };
        dock->open_settings_clicked += [this](app::IViewBase*) {
            guarded("MainViewController::show_sequence_settings", [this] { show_sequence_settings(); });
        };
        sequenceTimerDock_ = dock;
    }
    update_sequence_timer();
}

void MainViewController::on_sequence_start_clicked()
{
    // Locked before start, which may stop at the overwrite question: the settings must not change
    // while the user is answering. The refresh further down unlocks the dock if nothing runs.
    if (const auto dock = sequenceSettingsDock_.lock())
        dock->setEnabled(false);
    if (const InstancePtr instance = model_->selected_instance()) {
        try {
            instance->sequence.start();
        } catch (const app::SeriesNamesTaken& e) {
            // Another camera's series, here or in another instance of the program, writes images
            // that this one's names would replace.
            spdlog::warn("ImageSequence::start: {}; the sequence does not start", e.what());
            // An empty holder means that no camera can be named, so the other text is used, with
            // the file names alone.
            view_->showMessageBox(text("Messages/ErrorMessageTitle"),
                                  e.holder().empty()
                                      ? formatted("Messages/SequenceNamesTakenElsewhere", e.names())
                                      : formatted("Messages/SequenceNamesTaken", e.names(), e.holder()),
                                  view_, nullptr);
        } catch (const std::exception& e) {
            // A fresh account may have no Pictures folder: the user learns why nothing starts.
            spdlog::error("ImageSequence::start: {}", e.what());
            // Any other exception from start is told with the sequence's target folder; the
            // exception's own text goes to the log only.
            show_folder_unreadable("Messages/SequenceFolderUnreadable",
                                   instance->sequence.getSettings().targetDirectory);
        }
    }
    lastSequenceRefresh_ = helper::steady_time_ms();
    // Declined at the overwrite question or failed: the settings can be edited again.
    refresh_sequence_settings_enabled();
    // The timer's update refreshes its buttons as well.
    update_sequence_timer();
}

void MainViewController::on_sequence_stop_clicked()
{
    // The docks are refreshed at once from isRunning, without waiting for the stopped event, whose
    // deferred handler refreshes them again along with the timer's values.
    if (const InstancePtr instance = model_->selected_instance())
        instance->sequence.stop();
    refresh_sequence_settings_enabled();
    refresh_sequence_timer_buttons();
}

void MainViewController::refresh_sequence_timer_buttons()
{
    const auto dock = sequenceTimerDock_.lock();
    if (!dock)
        return;
    const InstancePtr instance = model_->selected_instance();
    // No selection counts as not running. An idle sequence gives (true, false, true), a running
    // one (false, true, true).
    const bool running = instance && instance->sequence.isRunning();
    dock->setButtonsEnabled(!running, running, true);
}

void MainViewController::on_sequence_started()
{
    // This runs at a later tick, when the sequence may already have ended, so the buttons are set
    // from the present state and not from the event.
    refresh_sequence_timer_buttons();
}

void MainViewController::on_sequence_stopped()
{
    refresh_sequence_settings_enabled();
    // The timer's update refreshes its buttons as well.
    update_sequence_timer();
    // A stopped sequence may not be finished yet, so the timer is updated now and once more when
    // it is.
    refresh_sequence_timer_when_finished();
}

void MainViewController::refresh_sequence_timer_when_finished()
{
    // One wait at a time: further stops while it is pending share it instead of adding their own.
    if (sequenceTimerAwaitsFinish_)
        return;
    sequenceTimerAwaitsFinish_ = true;
    addTimeout(
        [this] {
            // The selection is looked up anew at each call, so after a switch of camera the wait
            // is for the new one. Once closed, the null instance ends the wait without touching
            // the model.
            const InstancePtr instance = closed_ ? nullptr : model_->selected_instance();
            // A series that runs again is the tick's to show.
            if (instance && !instance->sequence.isRunning() && !instance->sequence.finished())
                return true;
            // Cleared on the way out, whatever ended the wait; left set, it would keep later stops
            // from starting a new one.
            sequenceTimerAwaitsFinish_ = false;
            if (instance && !instance->sequence.isRunning())
                update_sequence_timer();
            return false;
        },
        0, 0);
}

void MainViewController::on_sequence_write_failed(uint64_t loss)
{
    // The loss stays in the list and is told by tell_untold_losses.
    if (closed_)
        return;
    // The docks show the stop right away; only the box has to wait for the count.
    on_sequence_stopped();
    // The images queued after the failed one are dropped as the writer comes to them: the count
    // is told once it has.
    addTimeout(
        [this, loss] {
            if (closed_)
                return false;
            // Returning true asks for another call. A loss without a batch is never unsettled and
            // is told at the first one.
            if (loss_unsettled(loss))
                return true;
            // Empty if the loss has been told elsewhere in the meantime; then there is no box.
            const std::optional<UntoldLoss> told = take_loss(loss);
            if (!told)
                return false;
            // Split for the message: /data/run/a_0007.png is told as the file a_0007.png in the
            // folder /data/run. The number of images is read only now, after the batch has
            // settled.
            const std::filesystem::path path = helper::to_path(told->path);
            view_->showMessageBox(text("Messages/ErrorMessageTitle"),
                                  formatted("Messages/SequenceWriteFailed", std::to_wstring(images_of(*told)),
                                            helper::from_path(path.filename()),
                                            helper::from_path(path.parent_path()), told->reason),
                                  view_, nullptr);
            return false;
        },
        0, 0);
}

void MainViewController::update_sequence_timer()
{
    const auto dock = sequenceTimerDock_.lock();
    if (!dock)
        return;
    const InstancePtr instance = model_->selected_instance();
    if (!instance) {
        // As with the settings dock, forgotten first and closed after.
        sequenceTimerDock_.reset();
        view_->closeSequenceTimer();
        return;
    }
    const app::ImageSequence& sequence = instance->sequence;
    app::SequenceTimerViewData data;
    data.nextFile = ::file_name_of(sequence.nextFileName());
    data.endCondition = sequence.endConditionText();
    // A negative interval becomes 0; cast as it is, -1 would show as 4294967295 where unsigned has
    // 32 bits.
    data.intervalSeconds = static_cast<unsigned>(std::max(0, sequence.intervalSeconds()));
    data.secondsToNext = seconds_to_next_shot(sequence.timeToNextShot());
    data.skippedFrames = sequence.skippedFrames();
    data.unwrittenImages = sequence.imagesNotWritten();
    // Remembers the name the dock shows, which sequence_timer_behind compares with the sequence's
    // next one. It has to change together with the dock's data.
    timerNextFile_ = data.nextFile;
    dock->update(data);
    refresh_sequence_timer_buttons();
}

// True while a timer dock exists and shows an outdated name: with a_0004.png on the dock and
// a_0005.png next, an update is due. Once the dock is gone the answer is false.
bool MainViewController::sequence_timer_behind(const app::DeviceInstance& instance) const
{
    // The count moves on after the live view's "saved" label: the name is compared, not the
    // moment of the save.
    return !sequenceTimerDock_.expired() && ::file_name_of(instance.sequence.nextFileName()) != timerNextFile_;
}

bool MainViewController::ask_overwrite_sequence(const std::string& folder, const std::string& file)
{
    std::wstring directory = helper::utf8_to_wide(folder);
    // The question adds its own slash, so /tmp/seq// is cut to /tmp/seq and shown as /tmp/seq/.
    // The loop stops at one character and leaves the root as it is.
    while (directory.size() > 1 && directory.back() == L'/')
        directory.pop_back();
    const std::wstring question = fmt::format(
        L"There are files in the directory {}/, e.g. {}, that may be overwritten while saving the image sequence. "
        L"Continue?",
        directory, helper::utf8_to_wide(file));
    // The answer goes back through overwrite_question to the model, which is waiting for it.
    return view_->showMessageBoxYesNo(L"Warning", question);
}
