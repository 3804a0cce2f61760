#pragma once
// Runs a cleanup when the scope ends, however it ends: the one way to undo a
// step on both the normal and the exceptional path.
//
//   ++fDepth;
//   TScopeExit leave([&] { --fDepth; });
#include <utility>

template <class F>
class TScopeExit {
 public:
  explicit TScopeExit(F f) : fCleanup(std::move(f)) {}
  ~TScopeExit() {
    if (fArmed) fCleanup();
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  // The step stays done: the cleanup does not run.
  void Release() { fArmed = false; }

 private:
  F fCleanup;
  bool fArmed = true;
};
