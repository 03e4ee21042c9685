#pragma once
// An in-process page engine with the plugin's function table, for unit tests of the program's
// engine code: it records the calls it gets, holds the global script objects, lets a test call
// their methods as a page script would, makes page functions of test code and runs the calls
// carried to its thread when the test pumps. The thread that made it is the engine's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page-engine/engine-api.h"
#include "sciter/value.h"

namespace page_engine::testing {

struct TestEngineState;

class TestEngine {
 public:
  // Installs the table for the process (sciter::set_api) and initialises nothing yet.
  TestEngine();
  // Shuts the engine down if the test did not, and uninstalls the table.
  ~TestEngine();
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  static const SciterFunctionTable* Table();

  // What the program called, one line each: "SciterExec 2", "SciterSetOption 8=15", ...
  std::vector<std::string> Calls() const;

  // Calls the global object's method as a page script would; the engine's error value comes
  // back as a value too. Throws std::logic_error when no such object or method is registered.
  sciter::value Call(const std::string& object, const std::string& method, const std::vector<sciter::value>& arguments);
  bool IsRegistered(const std::string& object) const;
  // The registered object's passport: method names with their parameter counts.
  std::vector<std::pair<std::string, std::size_t>> Methods(const std::string& object) const;

  // A function of the current page; calls of it run `body` when the test pumps.
  sciter::value Function(std::function<void(const std::vector<sciter::value>&)> body);
  // Runs the calls carried to the engine's thread so far; returns how many ran.
  std::size_t Pump();

  // The windows the program made; the user closing one (WM_CLOSE to its delegate, then gone).
  std::vector<HWINDOW> Windows() const;
  void Close(HWINDOW window);
  std::u16string Title(HWINDOW window) const;
  std::vector<std::uint8_t> Icon(HWINDOW window, std::uint32_t kind) const;
  std::vector<std::u16string> Loaded(HWINDOW window) const;
  // Asks the window's host for a page item as the engine would while loading; empty when the
  // host did not answer it.
  std::vector<std::uint8_t> Request(HWINDOW window, const std::u16string& uri);

  // Behaviour switches.
  void RefuseWindows(bool refuse);
  // Writes a debug output line now (any thread).
  void Output(std::uint32_t subsystem, std::uint32_t severity, const std::u16string& text);

 private:
  std::shared_ptr<TestEngineState> state_;
};

}  // namespace page_engine::testing
