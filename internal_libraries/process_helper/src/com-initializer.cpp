#include "process_helper/com-initializer.h"

#include <stdexcept>
#include <string>

#include "winhost/com.h"

ComInitializer::ComInitializer(std::uint32_t flags) {
  winhost::HRESULT result = winhost::CoInitializeEx(nullptr, flags);
  if (result >= 0) {
    uninitialize_ = [] { winhost::CoUninitialize(); };
    return;
  }
  // The thread keeps the apartment it already has; that initialisation is not ours to undo.
  if (result == winhost::RPC_E_CHANGED_MODE) return;
  throw std::runtime_error("failed to initialize com. result = " + std::to_string(result));
}

ComInitializer::~ComInitializer() {
  if (uninitialize_) {
    uninitialize_();
    uninitialize_ = nullptr;
  }
}
