#pragma once

#include "helper/event.h"
#include "helper/utf8.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <spdlog/spdlog.h>

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace app {

namespace detail {

// A value a Qt signal carries, as the event expects it: a text becomes a wide string (through
// UTF-8, where Qt replaces an unpaired surrogate); anything else converts as C++ converts it.
template <typename To, typename From>
decltype(auto) event_argument(From&& value)
{
    if constexpr (std::is_same_v<std::remove_cvref_t<To>, std::wstring>
                  && std::is_same_v<std::remove_cvref_t<From>, QString>) {
        const QByteArray utf8 = value.toUtf8();
        return helper::utf8_to_wide(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    } else {
        return std::forward<From>(value);
    }
}

} // namespace detail

// The function object a Qt class connects to a widget's signal: it raises one event of the view
// with the view as sender. Qt hands it as many of the signal's arguments as the event takes
// (a clicked(bool) signal can raise an event without arguments).
//
// It is a Qt slot, so no exception leaves it: an exception of a listener ends the raise and is
// logged.
template <typename... Args>
class SignalToEvent {
public:
    SignalToEvent(IViewBase* sender, Event<Args...>* event) : sender_(sender), event_(event) {}

    template <typename... Values>
        requires(sizeof...(Values) == sizeof...(Args))
    void operator()(Values&&... values) const noexcept
    {
        try {
            event_->raise(sender_, detail::event_argument<Args>(std::forward<Values>(values))...);
        } catch (const std::exception& e) {
            spdlog::error("A listener of a view event failed: {}", e.what());
        } catch (...) {
            spdlog::error("A listener of a view event failed with an unknown exception");
        }
    }

private:
    IViewBase* sender_;
    Event<Args...>* event_;
};

// The function object that raises the view's event (a member of the view's interface) with the
// view as sender. Connect it with the view's Qt object as context, so that the connection ends
// with the view:
//   QObject::connect(button, &QToolButton::clicked, this, app::raise_event(this, &IMainView::help_clicked));
template <typename View, typename Interface, typename... Args>
SignalToEvent<Args...> raise_event(View* view, Event<Args...> Interface::*event)
{
    static_assert(std::is_base_of_v<Interface, View>, "the event must be a member of the view");
    return SignalToEvent<Args...>(static_cast<IViewBase*>(view), &(view->*event));
}

} // namespace app
