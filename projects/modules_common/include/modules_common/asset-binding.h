#pragma once
// Binds a script object's native methods to the engine: arguments and results convert by
// ScriptValue, and every exception of the call becomes the engine's error value, so nothing
// unwinds into the engine. Use GW_SCRIPT_METHOD(Class, method) in a passport's method list.
#include <cstddef>
#include <exception>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "modules_common/script-value.h"
#include "page-engine/engine-api.h"

namespace Common {

template <typename Method>
struct MethodTraits;
template <typename T, typename R, typename... A>
struct MethodTraits<R (T::*)(A...)> {
  using Class = T;
  using Result = R;
  using Arguments = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t kArity = sizeof...(A);
};

namespace Detail {

inline void SetError(VALUE* result, const std::wstring& text) { sciter::value::make_error(text).release_to(result); }

template <auto Method, std::size_t... I>
void CallMethod(som_asset_t* thing, std::uint32_t argc, const VALUE* argv, VALUE* result, std::index_sequence<I...>) {
  using Traits = MethodTraits<decltype(Method)>;
  using Class = typename Traits::Class;
  auto* self = static_cast<Class*>(thing);
  // Conversions run before the call; a missing argument reads as undefined.
  auto arguments = std::make_tuple(ScriptValue<std::tuple_element_t<I, typename Traits::Arguments>>::From(
      I < argc ? sciter::value::copy_of(argv[I]) : sciter::value())...);
  if constexpr (std::is_void_v<typename Traits::Result>) {
    (self->*Method)(std::move(std::get<I>(arguments))...);
    sciter::value().release_to(result);
  } else {
    ScriptValue<std::decay_t<typename Traits::Result>>::To((self->*Method)(std::move(std::get<I>(arguments))...))
        .release_to(result);
  }
}

}  // namespace Detail

// The engine's entry for one method. Always reports the call as handled.
template <auto Method>
bool BindMethod(som_asset_t* thing, std::uint32_t argc, const VALUE* argv, VALUE* result) {
  using Traits = MethodTraits<decltype(Method)>;
  try {
    Detail::CallMethod<Method>(thing, argc, argv, result, std::make_index_sequence<Traits::kArity>());
  } catch (const std::runtime_error& error) {
    Detail::SetError(result, CStringToWString(error.what()));
  } catch (const std::exception& error) {
    LOG_ERROR("script call failed. error={}", error.what());
    Detail::SetError(result, CStringToWString(error.what()));
  } catch (...) {
    LOG_ERROR("script call failed. error={}", "unknown error");
    Detail::SetError(result, L"unknown error");
  }
  return true;
}

}  // namespace Common

#define GW_SCRIPT_METHOD(Class, name) \
  som_method_def_t { #name, ::Common::MethodTraits<decltype(&Class::name)>::kArity, &::Common::BindMethod<&Class::name> }
