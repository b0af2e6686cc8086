// The guard every handler of a window runs under: its initialisation, commands, timers, calls,
// event handlers, the slots it connects (shortcuts, menu actions, signals of other dialogs) and
// the event filters of its controls. An exception must never reach Qt's event loop, which can
// neither report it nor unwind through its own code safely. A handler's exception ends the
// innermost modal run instead, whose doModal raises it again for its caller, so a failure leaves
// every modal loop between it and the start-up guard, as it would without an event loop in
// between. With no modal run it is reported at once.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace afx {

// Where a handler's exception goes (defined with the modal runs, in AFX_Dialog.cpp). Never
// raises: a report that itself fails ends as a line on standard error.
void HandlerFailed(std::exception_ptr failure) noexcept;

template <class F>
void Guarded(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (...) {
        HandlerFailed(std::current_exception());
    }
}

// The handler as a slot that runs guarded, for connect() and QMenu::addAction. It may take the
// signal's arguments (as many of the first as it wants, as Qt allows) or none.
template <class F>
auto GuardedSlot(F handler) {
    return [handler = std::move(handler)](const auto&... arguments) mutable -> void
               requires std::is_invocable_v<F&, decltype(arguments)...> || std::is_invocable_v<F&>
    {
        Guarded([&] {
            if constexpr (std::is_invocable_v<F&, decltype(arguments)...>)
                handler(arguments...);
            else
                handler();
        });
    };
}

}  // namespace afx
