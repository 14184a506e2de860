/*
 * Runs one capture device: finds it in the core's list, changes its settings while delivery is
 * off, and starts or ends the live session that feeds frames to a filter. The public operations
 * are thin wrappers around a shared implementation object with two mutexes, taken in the order
 * control, then state. Operations that change the device or live mode hold control throughout and
 * take state in short stretches; queries of the open device take state alone. A loss arrives by
 * another path: the handle's handler posts a task to the core, which ends live mode and then tells
 * the listeners.
 */
#include "vcaplib/grabber.h"

#include "vcaplib/backend.h"
#include "vcaplib/core.h"
#include "vcaplib/device_state.h"
#include "vcaplib/live_session.h"
#include "vcaplib/log.h"
#include "vcaplib/text.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace VcapLib {

namespace detail {

// Must be owned by a shared_ptr, as Grabber's constructor arranges: the loss handler uses
// weak_from_this(), which would otherwise be empty, so the task after a loss would do nothing.
// Such a task may keep this object alive a little longer than its Grabber.
struct GrabberImpl : std::enable_shared_from_this<GrabberImpl> {
    Grabber* owner = nullptr;
    std::shared_ptr<LibraryCore> core = LibraryCore::instance();

    // One control operation at a time. It may be held while waiting for the streaming thread,
    // which never takes it; queries do not take it.
    std::mutex control;
    // Guards the members below and every call of the device handle's settings. Never held
    // while waiting for a frame or a notification.
    mutable std::mutex state;
    // Null means no device is open. A lost device keeps its handle until close_device, so being
    // open and being valid are separate questions.
    std::shared_ptr<backend::DeviceHandle> handle;
    std::shared_ptr<const backend::DeviceInfo> device;
    // Holds one counted reference. It is replaced only with both mutexes held, so a holder of
    // control may read it without state, as prepare() does.
    IFrameFilter* filter = nullptr;
    bool prepared = false;
    std::unique_ptr<LiveSession> live;
    bool paused = false;

    bool valid_locked() const { return handle && !handle->lost(); }

    // control held. Returns after the streaming thread has ended.
    void end_live()
    {
        // The session leaves the member under the lock, so queries report not live at once, but it
        // is stopped after the lock is released: a filter inside transform may be waiting for
        // state in a query, and stopping with state held would then wait forever.
        std::unique_ptr<LiveSession> ended;
        {
            std::lock_guard lock(state);
            ended = std::move(live);
            prepared = false;
            paused = false;
        }
        if (ended)
            ended->stop();
    }

    // control held.
    void close_device()
    {
        // The stream was made by the handle, so delivery has to end before the handle is given up.
        end_live();
        std::shared_ptr<backend::DeviceHandle> closing;
        {
            std::lock_guard lock(state);
            closing = std::move(handle);
            device.reset();
        }
        // Destroying the handle closes the device; done outside the state lock since a
        // back-end may take a while to release it.
        closing.reset();
    }

    // control held.
    bool open_device(const std::shared_ptr<const backend::DeviceInfo>& info)
    {
        auto opened = core->open(info->id);
        if (!opened)
            return false;
        // The handler belongs to the handle, so capturing a strong pointer to that handle would
        // keep it alive through itself. Weak pointers also let the posted task notice that the
        // grabber or the device has gone.
        std::weak_ptr<GrabberImpl> self = weak_from_this();
        std::weak_ptr<backend::DeviceHandle> lost_handle = opened;
        LibraryCore* c = core.get();
        opened->set_lost_handler([c, self, lost_handle] {
            // Posted instead of done here, because end_after_loss takes control and waits for the
            // streaming thread to end, which would hang if that thread were the one reporting the
            // loss.
            c->post([c, self, lost_handle] {
                if (auto impl = self.lock(); impl && impl->end_after_loss(lost_handle))
                    c->dispatch(impl.get(), GrabberListener::eDEVICELOST);
            });
        });
        std::lock_guard lock(state);
        handle = std::move(opened);
        device = info;
        prepared = false;
        return true;
    }

    // Notification thread: ends live mode of the lost device. False when the grabber has
    // closed that device meanwhile (then nobody is told).
    bool end_after_loss(const std::weak_ptr<backend::DeviceHandle>& lost)
    {
        std::lock_guard lock(control);
        {
            std::lock_guard s(state);
            // Compares handle objects, not device ids: if the same camera was reopened before this
            // task ran, the new handle differs and its session goes on. After the grabber's
            // destructor handle is null, which fails as well.
            const auto h = lost.lock();
            if (!h || h != handle)
                return false;
        }
        end_live();
        return true;
    }

    // control held.
    bool prepare()
    {
        FrameTypeInfo type;
        {
            std::lock_guard lock(state);
            if (!valid_locked() || live)
                return false;
            const auto current = handle->format();
            type = FrameTypeInfo(current.desc.subtype, current.size);
        }
        // The filter is asked without state, since it may call the grabber's queries and the mutex
        // is not recursive. The format read above still holds because setters need control, but
        // the device can be lost meanwhile, hence the second validity check below.
        if (filter) {
            FrameTypeInfoArray accepted;
            filter->getSupportedInputTypes(accepted);
            FrameTypeInfoArray out;
            const bool takes = std::any_of(accepted.begin(), accepted.end(),
                                           [&](const FrameTypeInfo& t) { return t.accepts(type); });
            if (!takes || !filter->getTransformOutputTypes(type, out)) {
                log(LogLevel::warning, "the frame filter does not accept frames of type " + subtype_name(type.subtype));
                return false;
            }
        }
        std::lock_guard lock(state);
        if (!valid_locked() || !handle->prepare())
            return false;
        prepared = true;
        return true;
    }

    // state held. The description and size a format name stands for (any valid size).
    std::optional<std::pair<size_t, SIZE>> resolve_format(const std::string& name) const
    {
        // Needs an open device, as the handle is used unchecked. The first description that can
        // read the name and allows its size wins, even if a later one would match too.
        const auto descs = handle->format_descs();
        if (!descs)
            return std::nullopt;
        for (size_t i = 0; i < descs->size(); ++i) {
            const auto size = (*descs)[i].parse_format_name(name);
            if (size && (*descs)[i].is_valid_size(*size))
                return std::make_pair(i, *size);
        }
        return std::nullopt;
    }

    // state held.
    bool set_named_format(const std::string& name)
    {
        const auto found = resolve_format(name);
        return found && handle->set_format(found->first, found->second);
    }

    // state held. Takes the listed rate of the current format that the wanted one stands for.
    bool set_listed_rate(double wanted)
    {
        const auto current = handle->format();
        // Passes on the listed value, not the wanted one: 29.97 that went through a float arrives
        // as about 29.9699993, and the device still gets 29.97. Without a match no rate is set.
        for (double listed : handle->frame_rates(current.desc_index, current.size))
            if (backend::same_rate(listed, wanted))
                return handle->set_frame_rate(listed);
        return false;
    }

    // control held: a setter of the device's settings, refused without a device or while live.
    template <class F>
    bool change_setting(F&& set)
    {
        // The callback runs with state held, so it must use the handle directly and call nothing
        // that locks state again. A refused value leaves prepared as it was.
        std::lock_guard lock(state);
        if (!handle || live)
            return false;
        if (!set())
            return false;
        // The device must be set up again for the new settings.
        prepared = false;
        return true;
    }
};

} // namespace detail

bool InitLibrary()
{
    return detail::LibraryCore::instance() != nullptr;
}

Grabber::Grabber() : impl_(std::make_shared<detail::GrabberImpl>())
{
    impl_->owner = this;
}

Grabber::~Grabber()
{
    detail::LiveSession::release_waiters_on_this_thread(impl_.get());
    // Done before control is taken: this waits for a listener call under way, and that listener
    // may itself be in an operation that needs control.
    impl_->core->remove_all(impl_.get());
    std::lock_guard lock(impl_->control);
    // Closing ends the streaming thread, so no transform can be using the filter when its
    // reference is dropped below.
    impl_->close_device();
    std::lock_guard s(impl_->state);
    if (impl_->filter)
        impl_->filter->Release();
    impl_->filter = nullptr;
}

bool Grabber::addListener(GrabberListener* listener, unsigned mask)
{
    // A mask without a known bit would register the listener for nothing: 16 & 15 is 0 and is
    // refused, while 17 & 15 leaves 1, the loss event alone.
    if (!listener || (mask & GrabberListener::eALL) == 0)
        return false;
    impl_->core->add_listener(impl_.get(), this, listener, mask & GrabberListener::eALL);
    return true;
}

bool Grabber::removeListener(GrabberListener* listener, unsigned mask)
{
    if (!listener)
        return false;
    impl_->core->remove_listener(impl_.get(), listener, mask);
    return true;
}

Grabber::tVidCapDevListPtr Grabber::getAvailableVideoCaptureDevices_() const
{
    auto list = std::make_shared<std::vector<VideoCaptureDeviceItem>>();
    for (auto& info : impl_->core->devices())
        list->emplace_back(std::move(info));
    return list;
}

bool Grabber::openDev(const std::wstring& friendly_name)
{
    std::lock_guard lock(impl_->control);
    // The old device is closed before the search begins, so an unknown name leaves the grabber
    // with no device open. Where two devices share a friendly name, the first in the core's list
    // is taken.
    impl_->close_device();
    for (const auto& info : impl_->core->devices())
        if (info->friendly_name == friendly_name)
            return impl_->open_device(info);
    return false;
}

bool Grabber::openDev(const VideoCaptureDeviceItem& device)
{
    std::lock_guard lock(impl_->control);
    impl_->close_device();
    if (!device.isValid())
        return false;
    for (const auto& info : impl_->core->devices())
        if (info->id == device.id())
            return impl_->open_device(info);
    return false;
}

bool Grabber::closeDev()
{
    std::lock_guard lock(impl_->control);
    impl_->close_device();
    return true;
}

bool Grabber::isDevOpen() const
{
    std::lock_guard lock(impl_->state);
    return impl_->handle != nullptr;
}

bool Grabber::isDevValid() const
{
    std::lock_guard lock(impl_->state);
    return impl_->valid_locked();
}

VideoCaptureDeviceItem Grabber::getDev() const
{
    std::lock_guard lock(impl_->state);
    return impl_->device ? VideoCaptureDeviceItem(impl_->device) : VideoCaptureDeviceItem();
}

bool Grabber::setSinkType(const SinkType&)
{
    std::lock_guard lock(impl_->control);
    impl_->end_live();
    return true;
}

bool Grabber::setDeviceFrameFilters(IFrameFilter* filter)
{
    std::lock_guard lock(impl_->control);
    impl_->end_live();
    // Takes the new reference before dropping the old one. If the grabber holds the only
    // reference, setting the same filter again goes from 1 to 2 and back to 1; the other order
    // would reach 0 and destroy it.
    if (filter)
        filter->AddRef();
    IFrameFilter* old = nullptr;
    {
        std::lock_guard s(impl_->state);
        old = impl_->filter;
        impl_->filter = filter;
    }
    if (old)
        old->Release();
    return true;
}

IFrameFilter* Grabber::getDeviceFrameFilter() const
{
    std::lock_guard lock(impl_->state);
    // No reference is added, so the pointer is good only while the grabber keeps this filter or
    // the caller holds a reference of its own.
    return impl_->filter;
}

bool Grabber::isLivePrepared() const
{
    std::lock_guard lock(impl_->state);
    return impl_->prepared;
}

bool Grabber::prepareLive(bool)
{
    std::lock_guard lock(impl_->control);
    {
        std::lock_guard s(impl_->state);
        if (impl_->live)
            return true;
    }
    return impl_->prepare();
}

bool Grabber::startLive(bool)
{
    std::lock_guard lock(impl_->control);
    bool prepared = false;
    {
        std::lock_guard s(impl_->state);
        if (impl_->live)
            return true;
        if (!impl_->valid_locked())
            return false;
        prepared = impl_->prepared;
    }
    if (!prepared && !impl_->prepare())
        return false;
    detail::LiveSession* session = nullptr;
    {
        std::lock_guard s(impl_->state);
        if (!impl_->valid_locked())
            return false;
        const auto current = impl_->handle->format();
        auto stream = impl_->handle->start_stream();
        if (!stream)
            return false;
        // The filter and frame type given here stay right for the whole session: the filter setter
        // ends live mode first, and the format setters refuse while live is set.
        impl_->live = std::make_unique<detail::LiveSession>(impl_.get(), std::move(stream), impl_->filter,
                                                     FrameTypeInfo(current.desc.subtype, current.size));
        impl_->paused = false;
        session = impl_->live.get();
    }
    // Only control operations replace the session, and this is one.
    session->start();
    return true;
}

bool Grabber::stopLive()
{
    std::lock_guard lock(impl_->control);
    impl_->end_live();
    return true;
}

bool Grabber::isLive() const
{
    std::lock_guard lock(impl_->state);
    // A lost device counts as not live at once, even before the notification thread has ended its
    // session.
    return impl_->live && impl_->valid_locked();
}

bool Grabber::setPauseLive(bool pause)
{
    std::lock_guard lock(impl_->control);
    detail::LiveSession* session = nullptr;
    {
        std::lock_guard s(impl_->state);
        if (!impl_->live || !impl_->valid_locked())
            return false;
        if (impl_->paused == pause)
            return true;
        session = impl_->live.get();
    }
    // Called without state because it can wait for a transform that is itself waiting in a query.
    // Until it returns, getPauseLive gives the old value.
    session->pause(pause);
    std::lock_guard s(impl_->state);
    impl_->paused = pause;
    return true;
}

bool Grabber::getPauseLive() const
{
    std::lock_guard lock(impl_->state);
    return impl_->live && impl_->paused;
}

Grabber::tVidFmtListPtr Grabber::getAvailableVideoFormats_() const
{
    std::lock_guard lock(impl_->state);
    if (!impl_->handle)
        return nullptr;
    // An open device without descriptions gives an empty list, while no device gives null. One
    // item is made for each listed size, so two descriptions with 3 and 2 sizes give 5 items.
    auto list = std::make_shared<std::vector<VideoFormatItem>>();
    if (const auto descs = impl_->handle->format_descs()) {
        for (const auto& d : *descs)
            for (const auto& size : d.sizes)
                list->emplace_back(d.subtype, size, d.bits_per_pixel, d.format_name(size));
    }
    return list;
}

Grabber::tVidFmtDescListPtr Grabber::getAvailableVideoFormatDescs_() const
{
    std::lock_guard lock(impl_->state);
    if (!impl_->handle)
        return nullptr;
    auto descs = impl_->handle->format_descs();
    if (!descs)
        return nullptr;
    auto list = std::make_shared<std::vector<VideoFormatDesc>>();
    for (auto& d : *descs)
        list->emplace_back(std::make_shared<const backend::FormatDesc>(std::move(d)));
    return list;
}

VideoFormatItem Grabber::getVideoFormat() const
{
    std::lock_guard lock(impl_->state);
    if (!impl_->handle)
        return {};
    const auto f = impl_->handle->format();
    return VideoFormatItem(f.desc.subtype, f.size, f.desc.bits_per_pixel, f.desc.format_name(f.size));
}

bool Grabber::setVideoFormat(const std::string& name)
{
    std::lock_guard lock(impl_->control);
    return impl_->change_setting([&] { return impl_->set_named_format(name); });
}

bool Grabber::isVideoNormAvailableWithCurDev() const
{
    std::lock_guard lock(impl_->state);
    return impl_->handle && !impl_->handle->norms().empty();
}

Grabber::tVidNrmListPtr Grabber::getAvailableVideoNorms_() const
{
    std::lock_guard lock(impl_->state);
    if (!impl_->handle)
        return nullptr;
    auto list = std::make_shared<std::vector<VideoNormItem>>();
    for (auto& n : impl_->handle->norms())
        list->emplace_back(std::move(n));
    return list;
}

VideoNormItem Grabber::getVideoNorm() const
{
    std::lock_guard lock(impl_->state);
    return impl_->handle ? VideoNormItem(impl_->handle->norm()) : VideoNormItem();
}

bool Grabber::setVideoNorm(const std::string& name)
{
    std::lock_guard lock(impl_->control);
    return impl_->change_setting([&] { return impl_->handle->set_norm(name); });
}

bool Grabber::isInputChannelAvailableWithCurDev() const
{
    std::lock_guard lock(impl_->state);
    return impl_->handle && !impl_->handle->input_channels().empty();
}

Grabber::tInChnListPtr Grabber::getAvailableInputChannels_() const
{
    std::lock_guard lock(impl_->state);
    if (!impl_->handle)
        return nullptr;
    auto list = std::make_shared<std::vector<AnalogChannelItem>>();
    for (auto& c : impl_->handle->input_channels())
        list->emplace_back(std::move(c));
    return list;
}

AnalogChannelItem Grabber::getInputChannel() const
{
    std::lock_guard lock(impl_->state);
    return impl_->handle ? AnalogChannelItem(impl_->handle->input_channel()) : AnalogChannelItem();
}

bool Grabber::setInputChannel(const std::string& name)
{
    std::lock_guard lock(impl_->control);
    return impl_->change_setting([&] { return impl_->handle->set_input_channel(name); });
}

Grabber::tFPSListPtr Grabber::getAvailableFPS_(const VideoFormatItem& format) const
{
    std::lock_guard lock(impl_->state);
    if (!impl_->handle)
        return nullptr;
    // Looks the item up by its name, so one obtained from another device works too when the open
    // device can resolve that name.
    const auto found = impl_->resolve_format(format.toString());
    if (!found)
        return nullptr;
    return std::make_shared<std::vector<double>>(impl_->handle->frame_rates(found->first, found->second));
}

double Grabber::getFPS() const
{
    std::lock_guard lock(impl_->state);
    return impl_->handle ? impl_->handle->frame_rate() : 0.0;
}

bool Grabber::setFPS(double fps)
{
    std::lock_guard lock(impl_->control);
    return impl_->change_setting([&] { return impl_->set_listed_rate(fps); });
}

std::shared_ptr<IDevicePropertyItems> Grabber::getAvailableDeviceProperties() const
{
    std::lock_guard lock(impl_->state);
    return impl_->handle ? impl_->handle->properties() : nullptr;
}

std::wstring Grabber::saveDeviceState_(bool input_settings, bool format_settings, bool properties) const
{
    device_state::State saved;
    std::shared_ptr<IDevicePropertyItems> items;
    {
        std::lock_guard lock(impl_->state);
        const auto& h = impl_->handle;
        if (!h)
            return {};
        if (input_settings) {
            // A device without norms or input channels leaves the field unset, and loadDeviceState
            // skips unset fields.
            if (!h->norms().empty())
                saved.videonorm = h->norm();
            if (!h->input_channels().empty())
                saved.inputchannel = h->input_channel();
        }
        if (format_settings) {
            const auto f = h->format();
            saved.videoformat = f.desc.format_name(f.size);
            saved.fps = h->frame_rate();
        }
        if (properties)
            items = h->properties();
    }
    // The property objects guard themselves; reading them may take a while on a real camera,
    // so it is done without the grabber's lock.
    if (items)
        saved.properties = device_state::read_properties(*items);
    return text::widen(device_state::to_text(saved));
}

bool Grabber::loadDeviceState(const std::string& state, bool properties)
{
    // Nothing is touched unless the whole text is a device state.
    const auto loaded = device_state::parse(state);
    if (!loaded)
        return false;
    // Held to the end, so no other control operation can start live mode or switch the device
    // between two settings.
    std::lock_guard lock(impl_->control);
    {
        std::lock_guard s(impl_->state);
        if (!impl_->handle || impl_->live)
            return false;
    }
    // Norm first (it decides which formats there are), then channel, format and rate.
    bool all = !loaded->damaged();
    // The setter stands left of && so that it runs even when all is already false. With a refused
    // norm and an accepted format, all stays false, yet the format is applied.
    if (loaded->videonorm)
        all = impl_->change_setting([&] { return impl_->handle->set_norm(*loaded->videonorm); }) && all;
    if (loaded->inputchannel)
        all = impl_->change_setting([&] { return impl_->handle->set_input_channel(*loaded->inputchannel); }) && all;
    if (loaded->videoformat)
        all = impl_->change_setting([&] { return impl_->set_named_format(*loaded->videoformat); }) && all;
    if (loaded->fps)
        all = impl_->change_setting([&] { return impl_->set_listed_rate(*loaded->fps); }) && all;
    // Properties are written through their own objects, not through change_setting, so they leave
    // prepared alone.
    if (properties && loaded->properties) {
        std::shared_ptr<IDevicePropertyItems> items;
        {
            std::lock_guard s(impl_->state);
            if (impl_->handle)
                items = impl_->handle->properties();
        }
        if (items)
            all = device_state::write_properties(*items, *loaded->properties) && all;
    }
    return all;
}

} // namespace VcapLib
