#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace cvn_imagesource {

// One callback of an image source. The owner sets and clears it on its own thread while the
// source's threads (frame delivery, the capture library's notifications, property writes) call
// it on theirs, and the function it holds usually points into the owner. A call therefore runs
// under the callback's lock: once an assignment returns, no call of the function it replaced is
// under way on another thread and none starts, so an owner that clears its callbacks before it
// goes is never called afterwards. An assignment waits for a call under way; whoever assigns
// must not hold a lock that the function takes.
//
// Each callback has a lock of its own: a call of one may wait for a call of another (a device-lost
// handler that stops the source waits for the image_ready under way), never the other way round.
// The lock is recursive, so a function may reach its own callback again on the same thread (a
// property handler that writes another property).
//
// A call keeps the callback's state alive, so the function may drop the last owner of the source,
// and with it this callback, while it runs; it then touches nothing it captured afterwards. A call
// takes no allocation: one uncontended lock and a reference count.
template <class... Args>
class source_callback {
    struct slot {
        std::recursive_mutex mutex;
        std::function<void(Args...)> function;
    };

public:
    using function_type = std::function<void(Args...)>;

    // The callback as someone outside the source keeps it (a camera property interface that may
    // outlive the source): a call through it is guarded like a call of the callback itself.
    class reference {
    public:
        void operator()(Args... args) const { call(slot_, args...); }

    private:
        friend class source_callback;
        explicit reference(std::shared_ptr<slot> s) : slot_(std::move(s)) {}
        std::shared_ptr<slot> slot_;
    };

    source_callback() = default;
    source_callback(const source_callback&) = delete;
    source_callback& operator=(const source_callback&) = delete;

    // Replaces the function (an empty one clears it), once a call under way on another thread
    // has returned.
    source_callback& operator=(function_type next)
    {
        function_type old;
        {
            std::lock_guard lock(slot_->mutex);
            old = std::exchange(slot_->function, std::move(next));
        }
        // What the old function captured goes without the lock: its destructors may take locks
        // of their own.
        return *this;
    }

    explicit operator bool() const
    {
        std::lock_guard lock(slot_->mutex);
        return static_cast<bool>(slot_->function);
    }

    // Calls the function; nothing when there is none.
    void operator()(Args... args) const { call(slot_, args...); }

    reference share() const { return reference(slot_); }

    // A copy of the function, for an owner that wraps it in another one.
    function_type get() const
    {
        std::lock_guard lock(slot_->mutex);
        return slot_->function;
    }

private:
    // Takes its own share of the state: the function may destroy the source, and this object
    // with it, while it runs.
    static void call(std::shared_ptr<slot> s, Args... args)
    {
        std::lock_guard lock(s->mutex);
        if (s->function)
            s->function(args...);
    }

    const std::shared_ptr<slot> slot_ = std::make_shared<slot>();
};

} // namespace cvn_imagesource
