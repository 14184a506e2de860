#pragma once

namespace app {

// The common base of every abstract view. A view names itself to the listeners of its events by
// passing a pointer to this part as the sender; listeners compare senders by pointer. The model
// raises its events with a null sender.
class IViewBase {
public:
    virtual ~IViewBase() = default;
    IViewBase(const IViewBase&) = delete;
    IViewBase& operator=(const IViewBase&) = delete;

protected:
    IViewBase() = default;
};

} // namespace app
