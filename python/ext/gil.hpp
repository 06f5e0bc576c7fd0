/// \file
/// Running the library's work with the GIL released, so that a thread can
/// take it back safely while the interpreter exits.
///
/// While the interpreter finalizes, a thread other than the finalizing one
/// that asks for the GIL does not get it: CPython ends it with
/// pthread_exit, whose unwinding must not meet a noexcept frame (the
/// destructor of an RAII guard is one) or the process aborts. So here the
/// GIL is taken back by plain calls, never from a destructor, and a thread
/// that finishes its work after finalization has begun in another thread
/// does not ask for the GIL at all: it waits for the process to end, as
/// CPython's own daemon threads do from 3.14 on, and unwinds nothing.
#pragma once

#include <Python.h>

#include <chrono>  // std::chrono::hours
#include <thread>  // std::this_thread::sleep_for

namespace zorvane_python {

namespace detail {

/// Whether the interpreter has begun to finalize. Safe without the GIL (an
/// atomic read).
inline bool interpreterFinalizing() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

/// Never returns: the calling thread sleeps until the process ends.
[[noreturn]] inline void awaitProcessEnd() noexcept {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(24));
  }
}

/// Takes the GIL back for a thread that released it while finalization had
/// not begun (finalizingBefore false) or had (true). Finalization that began
/// in between was begun by another thread, which holds the GIL for good:
/// this thread then waits for the process to end. A thread that released
/// the GIL during finalization is the finalizing one and takes it back.
inline void retakeGil(PyThreadState* state, bool finalizingBefore) {
  if (!finalizingBefore && interpreterFinalizing()) {
    awaitProcessEnd();
  }
  PyEval_RestoreThread(state);
}

}  // namespace detail

/// Runs work() with the GIL released and takes the GIL back when work
/// returns or throws (then rethrowing). work must not touch Python objects.
template <typename Work>
void withoutGil(Work&& work) {
  const bool finalizingBefore = detail::interpreterFinalizing();
  PyThreadState* const state = PyEval_SaveThread();
  try {
    work();
  } catch (...) {
    detail::retakeGil(state, finalizingBefore);
    throw;
  }
  detail::retakeGil(state, finalizingBefore);
}

}  // namespace zorvane_python
