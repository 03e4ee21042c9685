/*
 * Tests the host's WMI service through COM, the way a product would use it. SetUp connects each
 * test to root\cimv2, and Query sends WQL and turns one property of each returned object into
 * text. Only a fixed set of queries is answered: default routes, network adapters, the base board
 * and the system product. Their answers come from "hw." profile values, and any other query is
 * refused. On a new root the answers are fixed identifiers, as the first test shows.
 */
#include <gtest/gtest.h>

#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/wmi.h"

namespace winhost {
namespace {

class WmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM is initialised in the multithreaded apartment for each test and undone in TearDown.
    // CoCreateInstance and every interface call below depend on it.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ComPtr<IWbemLocator> locator;
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IWbemLocator::kIid,
                               locator.PutVoid()),
              S_OK);
    ComBstr wrong(L"ROOT\\DEFAULT"), name(L"root\\cimv2");
    // A namespace name other than root\cimv2 is refused with WBEM_E_INVALID_NAMESPACE before the
    // right name connects.
    EXPECT_EQ(locator->ConnectServer(wrong.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Put()),
              WBEM_E_INVALID_NAMESPACE);
    ASSERT_EQ(locator->ConnectServer(name.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Put()),
              S_OK);
  }
  void TearDown() override {
    // The services pointer is released before CoUninitialize, so no COM object outlives the
    // initialisation that created it.
    services.Reset();
    CoUninitialize();
  }

  // Every object's property, in the order WMI returns them.
  std::vector<std::wstring> Query(const std::wstring& wql, const wchar_t* property) {
    ComBstr language(L"WQL"), query(wql);
    ComPtr<IEnumWbemClassObject> enumerator;
    EXPECT_EQ(services->ExecQuery(language.Get(), query.Get(),
                                  WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, enumerator.Put()),
              S_OK);
    std::vector<std::wstring> values;
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    // Objects arrive one at a time until Next stops returning WBEM_S_NO_ERROR. If ExecQuery failed
    // and left the enumerator null, the loop is skipped and the result is empty.
    while (enumerator && enumerator->Next(WBEM_INFINITE, 1, &object, &returned) == WBEM_S_NO_ERROR) {
      ComVariant value;
      object->Get(property, 0, &value, nullptr, nullptr);
      const VARIANT& v = value.Get();
      // A string becomes its text, a 32-bit integer becomes "i4:" plus the number, and anything
      // else becomes "vt:" plus its VARIANT type number. So a NULL property reads "vt:1".
      values.push_back(v.vt == VT_BSTR ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal))
                       : v.vt == VT_I4 ? L"i4:" + std::to_wstring(v.lVal)
                                       : L"vt:" + std::to_wstring(v.vt));
      // Each object handed out by Next is released here, after its property has been read.
      object->Release();
    }
    return values;
  }

  testing::ScopedHostRoot root;
  ComPtr<IWbemServices> services;
};

// A new root never shows this machine's identifiers: every test sees the same machine.
TEST_F(WmiTest, NewRootAnswersFixedHardwareIdentifiers) {
  EXPECT_EQ(Query(L"SELECT * FROM Win32_IP4RouteTable WHERE Destination = '0.0.0.0' AND Type=4", L"InterfaceIndex"),
            (std::vector<std::wstring>{L"i4:7"}));
  EXPECT_EQ(Query(L"SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled=TRUE AND InterfaceIndex=7",
                  L"MACAddress"),
            (std::vector<std::wstring>{L"00:15:5D:4A:21:07"}));
  EXPECT_EQ(Query(L"SELECT * FROM Win32_BaseBoard", L"SerialNumber"), (std::vector<std::wstring>{L"QM-TEST-BOARD-0001"}));
  EXPECT_EQ(Query(L"SELECT * FROM Win32_BaseBoard", L"Product"), (std::vector<std::wstring>{L"Test Board"}));
  EXPECT_EQ(Query(L"SELECT * FROM Win32_ComputerSystemProduct", L"UUID"),
            (std::vector<std::wstring>{L"8C3B2F5E-41D7-4A86-9E52-3F0B6D1C7A94"}));
}

TEST_F(WmiTest, TheFiveQueriesAnswerFromTheProfile) {
  SetProfileValue("hw.default_routes", "12;7");
  // Entries are separated by semicolons and fields by commas: interface index, MAC address,
  // enabled flag. Index 12 has an enabled entry with "(null)" and a disabled one with a real
  // address.
  SetProfileValue("hw.adapters", "7,AA:BB:CC:00:00:07,1;12,(null),1;12,AA:BB:CC:00:00:12,0;5,None,1");
  SetProfileValue("hw.board_serial", "(null)");
  SetProfileValue("hw.board_product", "");
  SetProfileValue("hw.system_uuid", "4C4C4544-0042-3510-8051-B7C04F4E3732");

  EXPECT_EQ(Query(L"SELECT * FROM Win32_IP4RouteTable WHERE Destination = '0.0.0.0' AND Type=4", L"InterfaceIndex"),
            (std::vector<std::wstring>{L"i4:12", L"i4:7"}));
  const std::wstring adapters = L"SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled=TRUE AND InterfaceIndex=";
  EXPECT_EQ(Query(adapters + L"7", L"MACAddress"), (std::vector<std::wstring>{L"AA:BB:CC:00:00:07"}));
  EXPECT_EQ(Query(adapters + L"12", L"MACAddress"), (std::vector<std::wstring>{L"vt:1"}));  // the disabled one is left out
  // A literal "None" stays a string; only "(null)" becomes a NULL value, as the board serial shows
  // too. The empty board product stays an empty string.
  EXPECT_EQ(Query(adapters + L"5", L"MACAddress"), (std::vector<std::wstring>{L"None"}));
  EXPECT_EQ(Query(L"SELECT * FROM Win32_BaseBoard", L"SerialNumber"), (std::vector<std::wstring>{L"vt:1"}));
  EXPECT_EQ(Query(L"SELECT * FROM Win32_BaseBoard", L"Product"), (std::vector<std::wstring>{L""}));
  EXPECT_EQ(Query(L"SELECT * FROM Win32_ComputerSystemProduct", L"UUID"),
            (std::vector<std::wstring>{L"4C4C4544-0042-3510-8051-B7C04F4E3732"}));

  SetProfileValue("hw.default_routes", "");
  // An empty routes value means no default route, so the query returns no objects instead of
  // failing.
  EXPECT_TRUE(Query(L"SELECT * FROM Win32_IP4RouteTable WHERE Destination = '0.0.0.0' AND Type=4", L"InterfaceIndex").empty());
}

TEST_F(WmiTest, OtherQueriesAreRefused) {
  ComBstr language(L"WQL"), query(L"SELECT * FROM Win32_Process");
  ComPtr<IEnumWbemClassObject> enumerator;
  // Win32_Process is outside the answered queries, so ExecQuery fails with WBEM_E_INVALID_QUERY.
  EXPECT_EQ(services->ExecQuery(language.Get(), query.Get(), 0, nullptr, enumerator.Put()), WBEM_E_INVALID_QUERY);
}

// Without profile keys the machine's own identifiers answer; whatever they are, the answers
// keep the types the product expects.
TEST_F(WmiTest, DefaultsComeFromThisMachine) {
  for (const auto& index :
       Query(L"SELECT * FROM Win32_IP4RouteTable WHERE Destination = '0.0.0.0' AND Type=4", L"InterfaceIndex")) {
    // Whatever this machine reports, each route index must still be a 32-bit integer, and the
    // board serial must come back as exactly one object.
    EXPECT_EQ(index.rfind(L"i4:", 0), 0u);
  }
  auto serial = Query(L"SELECT * FROM Win32_BaseBoard", L"SerialNumber");
  ASSERT_EQ(serial.size(), 1u);
}

}  // namespace
}  // namespace winhost
