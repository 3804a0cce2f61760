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

// An undo for the way that fails: Now() undoes on the way that goes well,
// where an error of the undo goes on; after a failure it undoes as the
// scope unwinds and drops its own error, so the first error is the one that
// goes on.
template <class F>
class TScopeUndo {
 public:
  explicit TScopeUndo(F f) : fUndo(std::move(f)) {}
  ~TScopeUndo() {
    if (!fArmed) return;
    try {
      fUndo();
    } catch (...) {
    }
  }
  TScopeUndo(const TScopeUndo&) = delete;
  TScopeUndo& operator=(const TScopeUndo&) = delete;
  void Now() {
    fArmed = false;
    fUndo();
  }
  // The step went well and stays done: nothing to undo.
  void Release() { fArmed = false; }

 private:
  F fUndo;
  bool fArmed = true;
};
