#pragma once
// Native objects that pages see as globals: an atomic reference count, deleted when the last
// reference is dropped. Each derived type answers its passport (its script methods).
#include <atomic>

#include "page-engine/engine-api.h"

namespace sciter::om {

template <class T>
class iasset : public som_asset_t {
 public:
  long asset_get_interface(const char*, void**) override { return 0; }
  const som_passport_t* asset_get_passport() const override { return nullptr; }
};

template <class T>
class asset : public iasset<asset<T>> {
 public:
  long asset_add_ref() override { return ++references_; }
  long asset_release() override {
    const long left = --references_;
    if (left == 0) asset_finalize();
    return left;
  }
  virtual ~asset() = default;
  virtual void asset_finalize() { delete this; }

 private:
  std::atomic<long> references_{0};
};

}  // namespace sciter::om
