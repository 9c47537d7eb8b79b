#pragma once

// Every function GLib, GTK or WebKit calls back is handed over as guarded<function>: an
// exception must not unwind through their C frames (at best the process ends there, at worst
// their cleanup is skipped). It stops here, is logged, and the callback answers its type's zero
// (FALSE, null: "not handled", the toolkit's default). Destroy notifies that only delete need no
// guard: destructors do not throw, which clang-tidy's bugprone-exception-escape holds us to.

#include <cstdio>
#include <exception>

namespace pondrel::gtk {

namespace detail {

template <auto Function, typename Signature>
struct Guard;

template <auto Function, typename Result, typename... Args>
struct Guard<Function, Result (*)(Args...)> {
  static Result call(Args... args) noexcept {
    try {
      return Function(args...);
    } catch (const std::exception& error) {
      (void)std::fprintf(stderr, "pondrel-ui: a callback failed: %s\n", error.what());
    } catch (...) {
      (void)std::fprintf(stderr, "pondrel-ui: a callback failed\n");
    }
    return Result();
  }
};

}  // namespace detail

// A function of the same type as Function that lets no exception out. Function must have
// linkage (a named function, not a lambda in a function body).
template <auto Function>
constexpr auto guarded = &detail::Guard<Function, decltype(Function)>::call;

}  // namespace pondrel::gtk
