#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/platform/fatal_assert.h"

namespace utils {

template <typename Signature>
class Callback;

// One callable held by value: 64 bytes of inline state, a table of four operations for the
// callable's type and an invoker. Callables with more state are refused at compile time. Not
// locked: one thread at a time.
template <typename R, typename... Args>
class Callback<R(Args...)> {
 public:
  static constexpr size_t STORAGE_SIZE = 64;

  // One static table per callable type, in this order.
  struct Operations {
    void (*move)(Callback& destination, Callback& source);
    void (*copy)(Callback& destination, const Callback& source);
    void (*copyState)(void* destination, const void* source);
    void (*destroy)(void* storage);
  };
  using Invoker = R (*)(void* storage, Args...);

  Callback() { std::memset(storage_, 0, sizeof(storage_)); }

  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Callback>>>
  Callback(F&& callable) {  // NOLINT(google-explicit-constructor): callables convert implicitly
    using T = std::decay_t<F>;
    static_assert(sizeof(T) <= STORAGE_SIZE, "captured state exceeds the callback's 64 bytes");
    static_assert(alignof(T) <= alignof(std::max_align_t), "captured state is over-aligned");
    new (storage_) T(std::forward<F>(callable));
    ops_ = &operationsFor<T>();
    invoker_ = &invoke<T>;
  }

  // A callback that hands out a copy of value on every call (a help or tooltip record).
  template <typename V>
  static Callback makeValue(const V& value) {
    return Callback([value](Args...) { return value; });
  }

  Callback(const Callback& other) { other.ops_->copy(*this, other); }
  Callback(Callback&& other) noexcept { other.ops_->move(*this, other); }

  Callback& operator=(const Callback& other) {
    if (this != &other) {
      Callback copy(other);
      *this = std::move(copy);
    }
    return *this;
  }

  // Moves through a temporary so that the other ends up holding this callback's previous target,
  // which is then destroyed.
  Callback& operator=(Callback&& other) noexcept {
    if (this == &other) return *this;
    Callback temporary(EmptyTag{});
    other.ops_->move(temporary, other);
    ops_->move(other, *this);
    temporary.ops_->move(*this, temporary);
    other.ops_->destroy(other.storage_);
    other.reset();
    return *this;
  }

  ~Callback() { ops_->destroy(storage_); }

  explicit operator bool() const { return invoker_ != nullptr; }

  R operator()(Args... args) const {
    FATAL_ASSERT(invoker_);
    return invoker_(const_cast<unsigned char*>(storage_), std::forward<Args>(args)...);
  }

 private:
  struct EmptyTag {};
  explicit Callback(EmptyTag) {}

  void reset() {
    std::memset(storage_, 0, sizeof(storage_));
    ops_ = &emptyOperations();
    invoker_ = nullptr;
  }

  template <typename T>
  static R invoke(void* storage, Args... args) {
    return (*static_cast<T*>(storage))(std::forward<Args>(args)...);
  }

  template <typename T>
  static const Operations& operationsFor() {
    static const Operations table = {
        [](Callback& destination, Callback& source) {
          new (destination.storage_) T(std::move(*reinterpret_cast<T*>(source.storage_)));
          destination.ops_ = source.ops_;
          destination.invoker_ = source.invoker_;
          reinterpret_cast<T*>(source.storage_)->~T();
          source.reset();
        },
        [](Callback& destination, const Callback& source) {
          new (destination.storage_) T(*reinterpret_cast<const T*>(source.storage_));
          destination.ops_ = source.ops_;
          destination.invoker_ = source.invoker_;
        },
        [](void* destination, const void* source) {
          new (destination) T(*static_cast<const T*>(source));
        },
        [](void* storage) { static_cast<T*>(storage)->~T(); },
    };
    return table;
  }

  static const Operations& emptyOperations() {
    static const Operations table = {
        [](Callback& destination, Callback& source) { destination.reset(); },
        [](Callback& destination, const Callback&) { destination.reset(); },
        [](void*, const void*) {},
        [](void*) {},
    };
    return table;
  }

  alignas(std::max_align_t) unsigned char storage_[STORAGE_SIZE];
  const Operations* ops_ = &emptyOperations();
  Invoker invoker_ = nullptr;
};

}  // namespace utils
