// Borrow flags: one atomic word that guards an object's native state instead of a mutex.
// Writers take it exclusively (0 -> -1), readers shared (+1 while not -1). A conflict fails at
// once instead of blocking, so a call that runs for seconds never makes another thread wait,
// and no two objects can deadlock.
#pragma once

#include <atomic>
#include <cstdint>

namespace kestrine::py {

// What a shared borrow that meets an exclusive one raises: RuntimeError for the reading methods;
// the panic exception for the animation exports, which borrow the scenes of their list.
enum class BorrowConflict { runtime_error, panic };

// Takes `flag` exclusively while it lives; a conflict throws PythonErrorSet "Already borrowed".
class ExclusiveFlag {
 public:
  explicit ExclusiveFlag(std::atomic<int64_t>& flag);
  ~ExclusiveFlag() { flag_.store(0); }
  ExclusiveFlag(const ExclusiveFlag&) = delete;
  ExclusiveFlag& operator=(const ExclusiveFlag&) = delete;

 private:
  std::atomic<int64_t>& flag_;
};

// Takes `flag` shared while it lives; a conflict throws PythonErrorSet or kestrine::Panic (by
// `conflict`), both with the message "Already mutably borrowed".
class SharedFlag {
 public:
  explicit SharedFlag(std::atomic<int64_t>& flag,
                      BorrowConflict conflict = BorrowConflict::runtime_error);
  ~SharedFlag() { flag_.fetch_sub(1); }
  SharedFlag(const SharedFlag&) = delete;
  SharedFlag& operator=(const SharedFlag&) = delete;

 private:
  std::atomic<int64_t>& flag_;
};

}  // namespace kestrine::py
