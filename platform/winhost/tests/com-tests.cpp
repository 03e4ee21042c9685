/*
 * Tests the simulated COM layer. It covers per-thread initialisation counting and mode conflicts,
 * one-time security setup, and reference-counted objects with interface queries. It also covers
 * registered class creation, strings and variants, and converting variant dates to calendar
 * fields. Each InjectFault makes a matching call, by API name and optionally interface or class
 * name, return the given failure.
 */
#include <gtest/gtest.h>

#include <thread>

#include "winhost/com.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

TEST(Com, InitialisationCountsPerThreadAndRefusesTheOtherMode) {
  testing::ScopedHostRoot root;
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
    // A second call in the same mode only raises the count and returns S_FALSE, so each call needs
    // its own CoUninitialize.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // The other mode is refused and the count is not raised; it reads 2 just below.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(GetComApartmentState().count, 2);
    EXPECT_FALSE(GetComApartmentState().multithreaded);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(GetComApartmentState().count, 0);
    // Once fully undone the thread may enter the other mode.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
  // Another thread starts from nothing.
  EXPECT_EQ(GetComApartmentState().count, 0);

  InjectFault({"CoInitializeEx", std::nullopt, E_OUTOFMEMORY, 1});
  EXPECT_EQ(CoInitializeEx(nullptr, 0), E_OUTOFMEMORY);
  // The failed initialisation leaves the count at zero, so it needs no CoUninitialize.
  EXPECT_EQ(GetComApartmentState().count, 0);
}

TEST(Com, SecurityFirstCallWins) {
  testing::ScopedHostRoot root;
  // Only the first security call per process succeeds, so the state is reset before and after the
  // test to keep other tests independent.
  ResetComSecurityForTesting();
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 0, 3, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 0, 3, nullptr, 0, nullptr), RPC_E_TOO_LATE);
  ResetComSecurityForTesting();
}

struct ITestThing : IDispatch {
  static constexpr IID kIid{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  virtual int Value() = 0;
};

class TestThing : public ComObject<ITestThing> {
 public:
  // alive goes up here and down in the destructor, so a test can see exactly when the last
  // reference was released.
  explicit TestThing(int* alive) : alive_(alive) { ++*alive_; }
  ~TestThing() override { --*alive_; }
  int Value() override { return 42; }

 private:
  int* alive_;
};

TEST(Com, ObjectsAnswerTheirInterfacesAndDieWithTheLastReference) {
  testing::ScopedHostRoot root;
  int alive = 0;
  {
    auto thing = MakeComObject<TestThing>(&alive);
    ComPtr<IDispatch> as_dispatch;
    ASSERT_EQ(thing.As(as_dispatch), S_OK);
    ComPtr<ITestThing> back;
    ASSERT_EQ(as_dispatch.As(back), S_OK);
    EXPECT_EQ(back->Value(), 42);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(thing.As(unknown), S_OK);

    // Naming the identifier lets the fault below match QueryInterface calls for ITestThing by that
    // name.
    RegisterInterfaceName(ITestThing::kIid, "ITestThing");
    InjectFault({"QueryInterface", "ITestThing", E_NOINTERFACE, 1});
    EXPECT_EQ(as_dispatch.As(back), E_NOINTERFACE);
    // The failed query leaves back empty instead of keeping the interface it held before.
    EXPECT_FALSE(back);
    // Still one object, shared by thing, as_dispatch and unknown. Leaving the scope releases them
    // all and alive drops to 0.
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(Com, ClassesNeedAnInitialisedThread) {
  testing::ScopedHostRoot root;
  constexpr CLSID kClass{0xABCDEF01, 0x1, 0x2, {9, 9, 9, 9, 9, 9, 9, 9}};
  int alive = 0;
  // The factory builds an object and returns the queried interface. Its own reference ends when
  // the lambda returns, so the caller's pointer keeps the object alive.
  RegisterComClass(kClass, "TestThing", [&alive](const IID& iid, void** object) {
    auto thing = MakeComObject<TestThing>(&alive);
    return thing->QueryInterface(iid, object);
  });
  ComPtr<ITestThing> thing;
  // This thread has not called CoInitializeEx yet, so creation is refused.
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, ITestThing::kIid, thing.PutVoid()), CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, ITestThing::kIid, thing.PutVoid()), S_OK);
  EXPECT_EQ(alive, 1);
  InjectFault({"CoCreateInstance", "TestThing", E_ACCESSDENIED, 1});
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, ITestThing::kIid, thing.PutVoid()), E_ACCESSDENIED);
  // alive back at 0 shows that after the refused call, thing no longer holds the earlier object
  // and no new one survives.
  EXPECT_EQ(alive, 0);
  constexpr CLSID kUnknownClass{0x1, 0x1, 0x1, {}};
  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, ITestThing::kIid, thing.PutVoid()),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

TEST(Com, StringsAndVariants) {
  testing::ScopedHostRoot root;
  BSTR text = SysAllocString(L"a b\u00e9");
  // The length counts wide characters, not bytes: four, for a, blank, b and the accented e.
  EXPECT_EQ(SysStringLen(text), 4u);
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = text;
  VARIANT copy;
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  // VariantCopy allocates a separate string, so each variant must be cleared on its own.
  EXPECT_NE(copy.bstrVal, text);
  EXPECT_EQ(std::wstring(copy.bstrVal), L"a b\u00e9");
  VariantClear(&v);
  VariantClear(&copy);
  EXPECT_EQ(copy.vt, VT_EMPTY);

  InjectFault({"SysAllocString", std::nullopt, E_OUTOFMEMORY, 1});
  // The wrapper turns the allocation failure into a ComException.
  EXPECT_THROW(ComBstr(L"x"), ComException);
}

TEST(Com, VariantTimeToSystemTime) {
  struct Case {
    DATE date;
    WORD year, month, day, weekday, hour, minute, second;
  };
  // Day 0 is 1899-12-30, a Saturday (weekday 6), and day 2 is 1900-01-01. Days 60 and 61 fall on
  // 28 February and 1 March because 1900 has no 29 February.
  const Case cases[] = {
      {0.0, 1899, 12, 30, 6, 0, 0, 0},
      {2.0, 1900, 1, 1, 1, 0, 0, 0},
      {45000.75, 2023, 3, 15, 3, 18, 0, 0},
      {-1.25, 1899, 12, 29, 5, 6, 0, 0},  // the fraction counts forward even before day 0
      {36526.5 + 0.6 / 86400, 2000, 1, 1, 6, 12, 0, 1},  // rounded to the nearest second
      {60.0, 1900, 2, 28, 3, 0, 0, 0},
      {61.0, 1900, 3, 1, 4, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SYSTEMTIME t;
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &t)) << c.date;
    EXPECT_EQ(t.wYear, c.year) << c.date;
    EXPECT_EQ(t.wMonth, c.month) << c.date;
    EXPECT_EQ(t.wDay, c.day) << c.date;
    EXPECT_EQ(t.wDayOfWeek, c.weekday) << c.date;
    EXPECT_EQ(t.wHour, c.hour) << c.date;
    EXPECT_EQ(t.wMinute, c.minute) << c.date;
    EXPECT_EQ(t.wSecond, c.second) << c.date;
  }
  SYSTEMTIME t;
  // Three million days is past year 9999, so the conversion fails.
  EXPECT_FALSE(VariantTimeToSystemTime(3e6, &t));
}

}  // namespace
}  // namespace winhost
