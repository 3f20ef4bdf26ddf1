// A process-wide object that is never destroyed. The pipe's client threads
// are detached and may still be serving a request (the stop's own wake-up
// message, for one) while the returning main runs the static destructors.
#pragma once

#include <new>
#include <utility>

namespace trelvis {

template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() { return *get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace trelvis
