// The script-object base and the binding rules, on a small object of the tests' own, through the
// in-process test engine.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "logging/testing/log-capture.h"
#include "modules_common/base-asset.h"
#include "page-engine-testing/test-engine.h"

namespace {

using page_engine::testing::TestEngine;
using sciter::value;

// Exposes the base's script methods, which the tests reach as addConnection and removeConnection.
// It adds two probes that echo their converted argument and three that throw a std::system_error,
// a std::out_of_range and a plain int.
class ProbeAsset : public Common::BaseAsset<ProbeAsset> {
 public:
  const som_passport_t* asset_get_passport() const override {
    static const som_method_def_t methods[] = {
        GW_BASE_ASSET_METHODS(ProbeAsset),
        GW_SCRIPT_METHOD(ProbeAsset, echoText),
        GW_SCRIPT_METHOD(ProbeAsset, echoBool),
        GW_SCRIPT_METHOD(ProbeAsset, throwRuntime),
        GW_SCRIPT_METHOD(ProbeAsset, throwLogic),
        GW_SCRIPT_METHOD(ProbeAsset, throwOther),
    };
    // The passport name is the name engine_.Call uses to find the object.
    static const som_passport_t passport{"ProbeAsset", methods, std::size(methods)};
    return &passport;
  }
  std::wstring echoText(std::wstring text) { return text; }
  bool echoBool(bool flag) { return flag; }
  void throwRuntime() { throw std::system_error(std::make_error_code(std::errc::io_error), "disk gone"); }
  bool throwLogic() { throw std::out_of_range("index 7 out of range"); }
  void throwOther() { throw 42; }

  // These make the protected Notify and GuardSlot reachable from the tests.
  void Raise(const std::wstring& name, const std::string& text) { Notify(name, text); }
  void RaiseNothing(const std::wstring& name) { Notify(name); }
  template <typename Slot>
  auto Guarded(Slot slot) {
    return GuardSlot(std::move(slot));
  }
};

class BaseAssetTest : public ::testing::Test {
 protected:
  BaseAssetTest() {
    // The engine is initialized before the object is set as a global.
    engine_.Table()->SciterExec(SCITER_APP_INIT, 0, 0);
    asset_ = new ProbeAsset();
    // The fixture keeps one reference of its own, dropped in Release after the engine lets go of
    // the object.
    asset_->asset_add_ref();
    engine_.Table()->SciterSetGlobalAsset(asset_);
  }
  ~BaseAssetTest() override { Release(); }

  void Release() {
    // After an explicit Release the pointer is null, so the destructor's call does nothing.
    if (!asset_) return;
    engine_.Table()->SciterReleaseGlobalAsset(asset_);
    asset_->asset_release();
    asset_ = nullptr;
  }
  value Call(const std::string& method, const std::vector<value>& arguments = {}) {
    return engine_.Call("ProbeAsset", method, arguments);
  }
  // A page function that records the first argument of each call.
  value Recorder(std::vector<std::wstring>& calls) {
    return engine_.Function([&calls](const std::vector<value>& arguments) {
      calls.push_back(arguments.empty() ? L"<none>" : arguments[0].get_string());
    });
  }

  Logging::testing::LogCapture log_;
  TestEngine engine_;
  ProbeAsset* asset_ = nullptr;
};

TEST_F(BaseAssetTest, TextAndBooleanArgumentsFollowTheConversionTable) {
  struct Row {
    value argument;
    std::wstring text;
    bool flag;
  };
  // Rows give the text and boolean reading of each value. Only true and the integer 1 read as
  // true; 2.5, text and null read as false.
  const std::vector<Row> rows = {
      {value::make_string(L"plain"), L"plain", false},
      {value::from_bool(true), L"true", true},
      {value::from_int(1), L"1", true},
      {value::from_int(0), L"0", false},
      {value::from_float(2.5), L"2.5", false},  // no integer reading
      {value::null(), L"null", false},
      {value(), L"", false},  // undefined reads as empty text (our rule)
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument.to_string());
    EXPECT_EQ(Call("echoText", {row.argument}).get_string(), row.text);
    const value flag = Call("echoBool", {row.argument});
    EXPECT_EQ(flag.type(), T_BOOL);
    EXPECT_EQ(flag.int_data(), row.flag ? 1 : 0);
  }
  // Calling echoBool with no argument must give false, like an undefined argument.
  EXPECT_EQ(Call("echoBool").int_data(), 0) << "a missing argument is undefined";
}

TEST_F(BaseAssetTest, EveryExceptionOfAMethodBecomesAnErrorValue) {
  const value runtime = Call("throwRuntime");
  EXPECT_TRUE(runtime.is_error_string());
  EXPECT_NE(runtime.get_string().find(L"disk gone"), std::wstring::npos);
  // A std::system_error still reaches the page as an error value but is not logged.
  EXPECT_FALSE(log_.Contains("script call failed")) << "runtime errors are the pages' business";

  const value logic = Call("throwLogic");
  EXPECT_TRUE(logic.is_error_string());
  EXPECT_EQ(logic.get_string(), L"index 7 out of range");
  // A logic error is both returned and logged.
  EXPECT_TRUE(log_.Has("error: script call failed. error=index 7 out of range"));

  const value other = Call("throwOther");
  EXPECT_TRUE(other.is_error_string());
  // A non-standard exception gets a fixed text instead of being propagated.
  EXPECT_EQ(other.get_string(), L"unknown error");
  // The object must still answer calls after the three throws.
  EXPECT_EQ(Call("echoText", {value::make_string(L"still alive")}).get_string(), L"still alive");
}

TEST_F(BaseAssetTest, ListenersAreCalledPerRegistrationAndRemovedOneAtATime) {
  std::vector<std::wstring> calls;
  const value listener = Recorder(calls);
  Call("addConnection", {value::make_string(L"done"), listener});
  Call("addConnection", {value::make_string(L"done"), listener});
  asset_->Raise(L"done", "first");
  engine_.Pump();
  // The same function registered twice is called twice for one event.
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"first", L"first"}));

  // Each removal takes away one registration, and the log shows the remaining counts.
  Call("removeConnection", {listener});
  calls.clear();
  asset_->Raise(L"done", "second");
  engine_.Pump();
  EXPECT_EQ(calls, std::vector<std::wstring>{L"second"});
  EXPECT_TRUE(log_.Has("debug: listener erased. event_name=done. listeners_count=1. total_listeners=1"));

  Call("removeConnection", {listener});
  EXPECT_TRUE(log_.Has("debug: event list erased"));
  calls.clear();
  asset_->Raise(L"done", "third");
  // Once the last listener for the name is gone, a raise posts nothing and Pump runs no work.
  EXPECT_EQ(engine_.Pump(), 0u);
  EXPECT_TRUE(calls.empty());
}

// One removal takes the function from both event names, not just the first match.
TEST_F(BaseAssetTest, OneRemovalTakesAFunctionFromEveryEventName) {
  std::vector<std::wstring> calls;
  const value listener = Recorder(calls);
  Call("addConnection", {value::make_string(L"a"), listener});
  Call("addConnection", {value::make_string(L"b"), listener});
  Call("removeConnection", {listener});
  asset_->Raise(L"a", "x");
  asset_->Raise(L"b", "y");
  engine_.Pump();
  EXPECT_TRUE(calls.empty());
}

TEST_F(BaseAssetTest, ListenersThatAreNotFunctionsAreRefused) {
  Call("addConnection", {value::make_string(L"done"), value::make_string(L"not a function")});
  Call("addConnection", {value::make_string(L"done"), value::null()});
  // A string and a null are both refused, each with its own error line, and later raises reach
  // nothing.
  EXPECT_EQ(log_.Count("error: wrong listener type"), 2);
  asset_->RaiseNothing(L"done");
  EXPECT_EQ(engine_.Pump(), 0u);
}

TEST_F(BaseAssetTest, EventsReachThePageOnItsThreadInOrder) {
  std::vector<std::wstring> calls;
  std::vector<std::thread::id> threads;
  Call("addConnection", {value::make_string(L"tick"), engine_.Function([&](const std::vector<value>& arguments) {
                           calls.push_back(arguments[0].get_string());
                           threads.push_back(std::this_thread::get_id());
                         })});
  // A thousand raises from another thread are only queued. The pump then runs them on the test
  // thread, in the order raised.
  std::thread worker([this] {
    for (int i = 0; i < 1000; ++i) asset_->Raise(L"tick", std::to_string(i));
  });
  worker.join();
  EXPECT_TRUE(calls.empty()) << "nothing runs on the raising thread";
  engine_.Pump();
  ASSERT_EQ(calls.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(calls[i], std::to_wstring(i));
  for (const auto& thread : threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(BaseAssetTest, CallsPostedForAReleasedObjectDoNothing) {
  std::vector<std::wstring> calls;
  Call("addConnection", {value::make_string(L"done"), Recorder(calls)});
  // The event is queued before Release. Release logs the still-registered listener as critical and
  // makes the queued call do nothing.
  asset_->Raise(L"done", "late");
  Release();
  EXPECT_TRUE(log_.Has("critical: event listeners not empty"));
  engine_.Pump();
  EXPECT_TRUE(calls.empty());
}

TEST_F(BaseAssetTest, DestructionWaitsForARunningSlotAndNoSlotStartsAfterIt) {
  std::atomic<bool> in_slot{false};
  std::atomic<bool> leave{false};
  std::atomic<int> runs{0};
  auto slot = asset_->Guarded([&] {
    in_slot = true;
    while (!leave) std::this_thread::yield();
    ++runs;
  });
  // The worker enters the slot and spins until leave is set, so Release starts while the slot is
  // running.
  std::thread worker([&] { slot(); });
  while (!in_slot) std::this_thread::yield();
  std::atomic<bool> released{false};
  std::thread destroyer([&] {
    Release();
    released = true;
  });
  // The pause gives a Release that does not wait time to finish, which would set released too
  // early.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(released) << "the object went while its slot ran";
  leave = true;
  worker.join();
  destroyer.join();
  // Called after the object is gone, the guarded slot must not run its body, so runs stays at one.
  slot();
  EXPECT_EQ(runs, 1) << "a slot ran after destruction";
}

}  // namespace
