/*
 * Tests UniqueUserId::Get and Load in a fresh host root per test. The tests prepare and inspect
 * the UniqueUserId value under HKEY_LOCAL_MACHINE with the host's own registry calls. Get returns
 * a stored non-empty string as read. Otherwise it makes a lowercase UUID, writes it as REG_SZ to
 * the 64-bit view and returns it, and it returns the new id even when the write fails. Injected
 * faults on the create and set calls show whether Get writes, and the captured log shows what it
 * reports.
 */
#include "modules_common/unique-user-id.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "logging/testing/log-capture.h"
#include "winhost/faults.h"
#include "winhost/registry.h"
#include "winhost/testing/scoped-host-root.h"

namespace {

using ModulesCommon::UniqueUserId;
namespace w = winhost;

// The key holding the id value, opened in the 64-bit or the redirected 32-bit view as each helper
// is asked.
const wchar_t* const kKey = L"SOFTWARE\\Quenmark";

// The registry type and raw bytes of the value, compared byte for byte against RegStringBytes.
struct StoredValue {
  w::DWORD type = 0;
  std::vector<w::BYTE> data;
};

// The value as it lies in the given view, read with the host's own calls.
std::optional<StoredValue> ReadStored(w::REGSAM view) {
  w::HKEY key = nullptr;
  if (w::RegOpenKeyExW(w::HKEY_LOCAL_MACHINE, kKey, 0, w::KEY_READ | view, &key) != 0) return std::nullopt;
  StoredValue value;
  w::DWORD size = 0;
  std::optional<StoredValue> result;
  // The first query passes no buffer and learns the size in bytes, and the second fills a buffer
  // of that size. A failed open or either failed query gives nullopt, so an absent value and an
  // unreadable one look alike here.
  if (w::RegQueryValueExW(key, L"UniqueUserId", nullptr, &value.type, nullptr, &size) == 0) {
    value.data.resize(size);
    if (w::RegQueryValueExW(key, L"UniqueUserId", nullptr, &value.type, value.data.data(), &size) == 0) result = value;
  }
  w::RegCloseKey(key);
  return result;
}

void WriteStored(w::REGSAM view, w::DWORD type, const std::vector<w::BYTE>& data) {
  w::HKEY key = nullptr;
  // An ASSERT inside a void helper leaves only the helper, not the test that called it.
  ASSERT_EQ(w::RegCreateKeyExW(w::HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, w::KEY_WRITE | view, nullptr, &key,
                               nullptr),
            0);
  ASSERT_EQ(w::RegSetValueExW(key, L"UniqueUserId", 0, type, data.data(), static_cast<w::DWORD>(data.size())), 0);
  w::RegCloseKey(key);
}

bool IsUuid(const std::string& text) {
  // Only lowercase hex in 8-4-4-4-12 groups matches, and regex_match needs the whole text to
  // match.
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_match(text, uuid);
}

// Each test gets its own host root and log capture, so stored values and log lines do not carry
// from one test to the next.
class UniqueUserIdTest : public ::testing::Test {
 protected:
  w::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
};

TEST_F(UniqueUserIdTest, FirstGetStoresANewIdInTheNativeViewAndLaterGetsReadIt) {
  const auto id = UniqueUserId::Get();
  ASSERT_TRUE(IsUuid(id)) << id;

  const auto stored = ReadStored(w::KEY_WOW64_64KEY);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, w::REG_SZ);
  EXPECT_EQ(stored->data, w::RegStringBytes(std::wstring(id.begin(), id.end())));  // 74 bytes, NUL included
  EXPECT_EQ(stored->data.size(), 74u);
  EXPECT_FALSE(ReadStored(w::KEY_WOW64_32KEY)) << "the redirected 32-bit key is never written";

  EXPECT_EQ(UniqueUserId::Get(), id);
  EXPECT_TRUE(log_.Has("debug: unique_user_id=" + id));
}

TEST_F(UniqueUserIdTest, StoredIdIsReturnedUnchangedWithoutWriting) {
  WriteStored(w::KEY_WOW64_64KEY, w::REG_SZ, w::RegStringBytes(L"Kept-Id-From-Earlier"));
  // Any write would fail and be logged.
  w::InjectFault({.operation = "RegCreateKeyExW", .code = 5});
  w::InjectFault({.operation = "RegSetValueExW", .code = 5});

  // Mixed-case text that is not UUID-shaped comes back as it is. Get does not check the form of a
  // stored id, and no failed save in the log shows that it did not try to write.
  EXPECT_EQ(UniqueUserId::Get(), "Kept-Id-From-Earlier");
  EXPECT_EQ(log_.Text().find("failed to save"), std::string::npos);
}

TEST_F(UniqueUserIdTest, ACopyInTheRedirected32BitKeyIsIgnored) {
  WriteStored(w::KEY_WOW64_32KEY, w::REG_SZ, w::RegStringBytes(L"thirty-two-bit-copy"));
  const auto id = UniqueUserId::Get();
  EXPECT_TRUE(IsUuid(id)) << id;
  // Get neither reads nor changes the 32-bit copy: it makes a new id, and the copy keeps the bytes
  // written above.
  ASSERT_TRUE(ReadStored(w::KEY_WOW64_32KEY));
  EXPECT_EQ(ReadStored(w::KEY_WOW64_32KEY)->data, w::RegStringBytes(L"thirty-two-bit-copy"));
}

TEST_F(UniqueUserIdTest, UnreadableValuesAreReplacedByANewStringId) {
  const struct {
    const char* name;
    w::DWORD type;
    std::vector<w::BYTE> data;
  } cases[] = {
      {"empty REG_SZ", w::REG_SZ, w::RegStringBytes(L"")},
      {"REG_DWORD", w::REG_DWORD, {1, 0, 0, 0}},
  };
  // Each case overwrites the value that the previous case's Get stored in the same host root.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStored(w::KEY_WOW64_64KEY, c.type, c.data);
    const auto id = UniqueUserId::Get();
    EXPECT_TRUE(IsUuid(id)) << id;
    const auto stored = ReadStored(w::KEY_WOW64_64KEY);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, w::REG_SZ);
    // A second Get returns the replacement, so the replacement was stored in readable form.
    EXPECT_EQ(UniqueUserId::Get(), id);
  }
}

// A string read asks for REG_SZ, which Windows also answers for expandable text, expanded.
TEST_F(UniqueUserIdTest, AnExpandableValueIsReadExpandedAndKept) {
  ::setenv("GW_UNIQUE_ID_TEST_PART", "from-the-environment", 1);
  const auto stored = w::RegStringBytes(L"%GW_UNIQUE_ID_TEST_PART%-id");
  WriteStored(w::KEY_WOW64_64KEY, w::REG_EXPAND_SZ, stored);
  EXPECT_EQ(UniqueUserId::Get(), "from-the-environment-id");
  // The value keeps its expandable type and unexpanded bytes. The expansion shows only in what Get
  // returns, and nothing is rewritten.
  EXPECT_EQ(ReadStored(w::KEY_WOW64_64KEY)->type, w::REG_EXPAND_SZ);
  EXPECT_EQ(ReadStored(w::KEY_WOW64_64KEY)->data, stored);
  ::unsetenv("GW_UNIQUE_ID_TEST_PART");
}

TEST_F(UniqueUserIdTest, AFailedSaveStillGivesAnIdThatTheNextGetReplaces) {
  // With times = 1 only the first key creation fails, so the first Get cannot save but the second
  // one can.
  w::InjectFault({.operation = "RegCreateKeyExW", .code = 5, .times = 1});
  const auto first = UniqueUserId::Get();
  EXPECT_TRUE(IsUuid(first)) << first;
  EXPECT_NE(log_.Text().find("error: failed to save. code="), std::string::npos) << log_.Text();
  EXPECT_NE(log_.Text().find("RegCreateKeyExW failed."), std::string::npos);
  EXPECT_FALSE(ReadStored(w::KEY_WOW64_64KEY));

  const auto second = UniqueUserId::Get();
  // Nothing was stored, so the second Get makes another id and stores it for the third Get to
  // read.
  EXPECT_NE(second, first);
  EXPECT_EQ(UniqueUserId::Get(), second);
}

TEST_F(UniqueUserIdTest, AMissingValueIsLoggedAsAnOrdinaryDebugLine) {
  // With no value stored, Load returns empty and reports it at debug level only, never as an
  // error.
  EXPECT_TRUE(UniqueUserId::Load().empty());
  EXPECT_NE(log_.Text().find("debug: failed to load. code="), std::string::npos) << log_.Text();
  EXPECT_EQ(log_.Text().find("error:"), std::string::npos);
}

// Eight threads call Get at once on an empty store. A single id among them all is what shows that
// concurrent first calls agree on one id.
TEST_F(UniqueUserIdTest, ThreadsOfOneProcessAllGetTheSameId) {
  constexpr int kThreads = 8;
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&ids, i] { ids[i] = UniqueUserId::Get(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
  EXPECT_TRUE(IsUuid(ids.front()));
}

}  // namespace
