#pragma once
// Window tests run WebKit in a process of its own (the program, or the test program again). The
// leak checker's thread tracer cannot stop WebKit's threads (it ends with a fatal error), so leak
// checking is off in those processes; AddressSanitizer's memory checks and UndefinedBehavior-
// Sanitizer stay on. Leaks of our engine code are checked by the tests on the in-process test
// engine, which run with the leak checker.
namespace page_engine::testing {

// Added to ASAN_OPTIONS of a process a window test starts.
inline constexpr const char* kWindowProcessLeakOptions = "detect_leaks=0";

}  // namespace page_engine::testing
