#pragma once
// Window tests run WebKit in their own process (or start the program that does). The leak
// checker's thread tracer cannot stop WebKit's threads (it ends with a fatal error), so leak
// checking is off in those processes; AddressSanitizer's memory checks and UndefinedBehavior-
// Sanitizer stay on. Leaks of our engine code are checked by the tests on the in-process test
// engine, which run with the leak checker.
namespace page_engine::testing {

// ASAN_OPTIONS for a program a window test starts.
inline constexpr const char* kWindowProcessLeakOptions = "detect_leaks=0";

}  // namespace page_engine::testing

// A test program that runs the engine in its own process defines the sanitizer's hook with this.
#define GW_WINDOW_TEST_SANITIZER_OPTIONS \
  extern "C" const char* __asan_default_options() { return ::page_engine::testing::kWindowProcessLeakOptions; }
