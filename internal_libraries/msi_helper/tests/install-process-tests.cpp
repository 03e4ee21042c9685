/*
 * Exercises InstallProcess in two ways: by calling RunWithRetry and the static message callback
 * directly with hand-built installer records, and by running whole removals of a product added to
 * the host under ScopedHostRoot. Recorder connects to every signal, turns each into an event
 * string or list entry, and answers the handlers' out-flags from its settings. Record builds and
 * closes the message records. Because progress counters are shared by every process, the progress
 * test starts from a reset message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <deque>
#include <filesystem>
#include <fstream>

#include "msi_helper/install-process.h"
#include "winhost/errors.h"
#include "winhost/msi.h"
#include "winhost/testing/scoped-host-root.h"

namespace MsiHelper {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::wstring kProductCode = L"{11111111-2222-3333-4444-555555555555}";

// Writes down every signal of a process as a short line, in order.
struct Recorder {
  std::vector<std::string> events;
  std::vector<double> percents;
  std::vector<std::wstring> action_texts;
  InstallProcess::ProcessList files_in_use;
  // scoped_connection disconnects when the Recorder is destroyed, so it should go before the
  // process it watches; RemoveProductTest declares it after the process for that reason.
  std::vector<boost::signals2::scoped_connection> connections;

  // Answers the handlers give.
  bool disk_retry = false;
  // By default it leaves both flags untouched, so HandleFilesInUse answers IDRETRY.
  std::function<void(bool* retry, bool* cancel)> on_files_in_use = [](bool*, bool*) {};
  // How many more busy-installer messages the handler answers with retry; each retry counts it
  // down.
  int another_installation_retries = 0;

  explicit Recorder(InstallProcess& process) {
    auto add = [this](boost::signals2::connection c) { connections.emplace_back(c); };
    add(process.AttachOnNotEnoughDiskSpace([this](bool* retry) {
      events.push_back("disk");
      *retry = disk_retry;
    }));
    add(process.AttachOnInstallStarted([this] { events.push_back("started"); }));
    add(process.AttachOnPercentChanged([this](double percent) { percents.push_back(percent); }));
    add(process.AttachOnInstallDone([this] { events.push_back("done"); }));
    add(process.AttachOnInstallError([this](unsigned code, const std::wstring& text) {
      events.push_back("error " + std::to_string(code) + " " + std::string(text.begin(), text.end()));
    }));
    add(process.AttachOnFilesInUse([this](const InstallProcess::ProcessList& list, bool* retry, bool* cancel) {
      events.push_back("files-in-use");
      files_in_use = list;
      on_files_in_use(retry, cancel);
    }));
    add(process.AttachOnActionTextChanged([this](const std::wstring& text) { action_texts.push_back(text); }));
    add(process.AttachOnAnotherInstallationInProgress([this](bool* retry) {
      events.push_back("another");
      if (another_installation_retries > 0) {
        --another_installation_retries;
        *retry = true;
      }
    }));
    add(process.AttachOnInstallInterrupted([this] { events.push_back("interrupted"); }));
    // All four repair signals write the same "repair" line, so any of them breaks an expected
    // event list.
    add(process.AttachOnRepairStarted([this] { events.push_back("repair"); }));
    add(process.AttachOnRepairInterrupted([this] { events.push_back("repair"); }));
    add(process.AttachOnRepairDone([this] { events.push_back("repair"); }));
    add(process.AttachOnRepairError([this](const std::wstring&) { events.push_back("repair"); }));
  }
};

// A record of integers and texts (null: no value).
class Record {
 public:
  // Fields are numbered from 1; a nullptr entry sets nothing and leaves the field null as created.
  explicit Record(std::initializer_list<std::variant<std::nullptr_t, int, const wchar_t*>> fields)
      : handle_(winhost::MsiCreateRecord(static_cast<winhost::UINT>(fields.size()))) {
    winhost::UINT index = 1;
    for (const auto& field : fields) {
      if (auto number = std::get_if<int>(&field)) winhost::MsiRecordSetInteger(handle_, index, *number);
      if (auto text = std::get_if<const wchar_t*>(&field)) winhost::MsiRecordSetStringW(handle_, index, *text);
      ++index;
    }
  }
  // Copying is deleted so each handle is closed exactly once.
  ~Record() { winhost::MsiCloseHandle(handle_); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  winhost::MSIHANDLE handle() const { return handle_; }

 private:
  winhost::MSIHANDLE handle_;
};

int Send(InstallProcess& process, winhost::UINT type, const Record& record) {
  // Calls the static callback as the installer would, with the process as context.
  return InstallProcess::OnExternalUiRecord(&process, type, record.handle());
}

TEST(InstallProcess, BuildsThePropertyCommandLine) {
  // Keys come out sorted, each followed by a space; only the value with a space is quoted, the tab
  // is not, and M with an empty value stays bare.
  EXPECT_EQ(InstallProcess::BuildCommandLine({}), L"");
  EXPECT_EQ(InstallProcess::BuildCommandLine({{L"REBOOT", L"ReallySuppress"}}), L"REBOOT=ReallySuppress ");
  EXPECT_EQ(InstallProcess::BuildCommandLine({{L"Z", L"a\tb"}, {L"A", L"C:\\My Apps"}, {L"M", L""}}),
            L"A=\"C:\\My Apps\" M Z=a\tb ");
}

struct RetryCase {
  const char* name;
  // Results of successive calls; once the last one is reached it repeats.
  std::vector<unsigned> results;
  int another_installation_retries;
  bool canceled;
  std::vector<std::string> events;
  // Expected number of calls.
  size_t calls;
};
void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

class RunWithRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RunWithRetry, EndsWithOneOutcome) {
  const auto& c = GetParam();
  InstallProcess process;
  process.canceled = c.canceled;
  Recorder recorder(process);
  recorder.another_installation_retries = c.another_installation_retries;
  std::deque<unsigned> results(c.results.begin(), c.results.end());
  size_t calls = 0;
  process.RunWithRetry([&] {
    ++calls;
    // The front is read before popping and the last result is kept, so a case never runs out.
    unsigned result = results.front();
    if (results.size() > 1) results.pop_front();
    return result;
  });
  EXPECT_EQ(recorder.events, c.events);
  EXPECT_EQ(calls, c.calls);
}

// File-not-found: three 2s are retried and the 0 ends as done at call 4. A fourth 2 exceeds the
// limit and errors at call 4, so the 0 is never reached. The retried busy case answers retry twice
// and finishes at call 3. With canceled set, the first 2 ends as interrupted, yet a 0 still ends
// as done.
INSTANTIATE_TEST_SUITE_P(
    InstallProcess, RunWithRetry,
    ::testing::Values(
        RetryCase{"FileNotFoundRetriedUpToTheLimit", {2, 2, 2, 0}, 0, false, {"started", "done"}, 4},
        RetryCase{"FileNotFoundPastTheLimit",
                  {2, 2, 2, 2, 0}, 0, false, {"started", "error 2 MsiInstallProduct error code=2"}, 4},
        RetryCase{"RebootInitiated", {1641}, 0, false, {"started", "done"}, 1},
        RetryCase{"RebootRequired", {3010}, 0, false, {"started", "done"}, 1},
        RetryCase{"UserExit", {1602}, 0, false, {"started", "interrupted"}, 1},
        RetryCase{"Failure", {1603}, 0, false, {"started", "error 1603 MsiInstallProduct error code=1603"}, 1},
        RetryCase{"AnotherInstallationNotRetried", {1618, 0}, 0, false, {"started", "another", "interrupted"}, 1},
        RetryCase{"AnotherInstallationRetried", {1618, 1618, 0}, 2, false,
                  {"started", "another", "another", "done"}, 3},
        RetryCase{"CanceledMakesFailuresInterruptions", {2, 0}, 0, true, {"started", "interrupted"}, 1},
        RetryCase{"CanceledStillLetsSuccessThrough", {0}, 0, true, {"started", "done"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallProcess, EmptyCallThrowsAfterTheStart) {
  InstallProcess process;
  Recorder recorder(process);
  // An empty std::function throws on the first call, after OnInstallStarted, so no done, error or
  // interrupted event follows.
  EXPECT_THROW(process.RunWithRetry({}), std::bad_function_call);
  EXPECT_THAT(recorder.events, ElementsAre("started"));
}

TEST(InstallProcess, ErrorHandlerExceptionsLeaveTheCall) {
  InstallProcess process;
  process.AttachOnInstallError([](unsigned, const std::wstring&) { throw std::runtime_error("removal failed"); });
  // The handler's exception propagates out of RunWithRetry.
  EXPECT_THROW(process.RunWithRetry([] { return 1603u; }), std::runtime_error);
}

TEST(InstallProcess, FilesInUseListsProcessesFromFieldPairs) {
  winhost::testing::ScopedHostRoot root;
  InstallProcess process;
  Recorder recorder(process);
  // Pair 1 matches and gives {4242, setup}. Pair 2 has no pattern and falls back to its first
  // field with id 0. Pair 3 is null and skipped. Pair 4's id exceeds 32 bits, so it falls back to
  // "big".
  Record record({L"setup.exe", L"setup (Process Id: 4242)", L"Gearwise window", L"Gearwise window",
                 nullptr, nullptr, L"big", L"x (Process Id: 99999999999)"});
  // The low bits ORed in are masked off before the type is compared.
  Send(process, winhost::INSTALLMESSAGE_FILESINUSE | 0x32, record);
  EXPECT_THAT(recorder.files_in_use,
              ElementsAre(std::pair<std::uint32_t, std::wstring>{4242, L"setup"},
                          std::pair<std::uint32_t, std::wstring>{0, L"Gearwise window"},
                          std::pair<std::uint32_t, std::wstring>{0, L"big"}));
}

struct FilesInUseAnswer {
  const char* name;
  bool set_retry, retry, set_cancel, cancel;
  int answer;
};
void PrintTo(const FilesInUseAnswer& c, std::ostream* out) { *out << c.name; }

class FilesInUseAnswers : public ::testing::TestWithParam<FilesInUseAnswer> {};

TEST_P(FilesInUseAnswers, FollowTheHandlersFlags) {
  winhost::testing::ScopedHostRoot root;
  const auto& c = GetParam();
  InstallProcess process;
  Recorder recorder(process);
  // A flag is left alone unless the case sets it, which tests the defaults retry=true and
  // cancel=false.
  recorder.on_files_in_use = [&c](bool* retry, bool* cancel) {
    if (c.set_retry) *retry = c.retry;
    if (c.set_cancel) *cancel = c.cancel;
  };
  Record record({L"a", L"setup (Process Id: 1)"});
  EXPECT_EQ(Send(process, winhost::INSTALLMESSAGE_FILESINUSE, record), c.answer);
}

// Untouched flags retry; a cleared retry without cancel ignores; a cleared retry with cancel
// cancels; cancel with retry left true still retries.
INSTANTIATE_TEST_SUITE_P(InstallProcess, FilesInUseAnswers,
                         ::testing::Values(FilesInUseAnswer{"Unchanged", false, false, false, false, winhost::IDRETRY},
                                           FilesInUseAnswer{"RetryCleared", true, false, false, false, winhost::IDIGNORE},
                                           FilesInUseAnswer{"Cancel", true, false, true, true, winhost::IDCANCEL},
                                           FilesInUseAnswer{"RetryWins", false, false, true, true, winhost::IDRETRY}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstallProcess, MessagesWithoutSomethingToAskAreAnsweredWithoutSignals) {
  winhost::testing::ScopedHostRoot root;
  InstallProcess process;
  Recorder recorder(process);
  // Field 2 is empty and field 4 null, so no process is read and IDCANCEL comes back with no
  // signal.
  Record no_processes({L"a", L"", L"b", nullptr});
  EXPECT_EQ(Send(process, winhost::INSTALLMESSAGE_FILESINUSE, no_processes), winhost::IDCANCEL);
  Record text({L"Error 1722"});
  // Error and warning messages fall to the default branch and are answered 0.
  EXPECT_EQ(Send(process, winhost::INSTALLMESSAGE_ERROR | 0x10, text), 0);
  EXPECT_EQ(Send(process, winhost::INSTALLMESSAGE_WARNING, text), 0);
  EXPECT_THAT(recorder.events, IsEmpty());
}

TEST(InstallProcess, OutOfDiskSpaceRetriesOnlyWhenAHandlerAsks) {
  winhost::testing::ScopedHostRoot root;
  InstallProcess process;
  Recorder recorder(process);
  Record record({nullptr});
  // With disk_retry false the handler leaves retry false, and the answer is IDCANCEL.
  EXPECT_EQ(Send(process, winhost::INSTALLMESSAGE_OUTOFDISKSPACE | 0x35, record), winhost::IDCANCEL);
  recorder.disk_retry = true;
  EXPECT_EQ(Send(process, winhost::INSTALLMESSAGE_OUTOFDISKSPACE, record), winhost::IDRETRY);
  EXPECT_THAT(recorder.events, ElementsAre("disk", "disk"));
}

TEST(InstallProcess, ProgressMessagesMoveThePercent) {
  winhost::testing::ScopedHostRoot root;
  InstallProcess process;
  Recorder recorder(process);
  // A reset to 1000 ticks shows 0 percent, each report of 250 adds 25 points, and both action
  // starts raise 50 again; the second action start has a null description and adds no text.
  EXPECT_EQ(Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({0, 1000, 0, 0})), 0);
  Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({2, 250, 0, 0}));
  Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({2, 250, 0, 0}));
  EXPECT_EQ(Send(process, winhost::INSTALLMESSAGE_ACTIONSTART, Record({L"RemoveFiles", L"Removing files", L""})),
            winhost::IDOK);
  Send(process, winhost::INSTALLMESSAGE_ACTIONSTART, Record({L"Quiet", nullptr}));
  EXPECT_THAT(recorder.percents, ElementsAre(0, 25, 50, 50, 50));
  EXPECT_THAT(recorder.action_texts, ElementsAre(L"Removing files"));

  // Action info sets the ticks per action-data message (only with field 3 set); data adds them
  // without raising the percent.
  Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({1, 100, 0}));
  EXPECT_EQ(Send(process, winhost::INSTALLMESSAGE_ACTIONDATA, Record({L"x.dll"})), winhost::IDOK);
  // Now the step is 100: two data messages take current from 500 to 700, and kind 3 changes
  // nothing but raises 70 percent.
  Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({1, 100, 1}));
  Send(process, winhost::INSTALLMESSAGE_ACTIONDATA, Record({L"x.dll"}));
  Send(process, winhost::INSTALLMESSAGE_ACTIONDATA, Record({L"y.dll"}));
  Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({3, 0}));
  EXPECT_EQ(recorder.percents.back(), 70);
  // A new action has no ticks per data message until its own action info.
  Send(process, winhost::INSTALLMESSAGE_ACTIONSTART, Record({L"Next", L""}));
  // The action start reset the step to 0, so current stays at 700.
  Send(process, winhost::INSTALLMESSAGE_ACTIONDATA, Record({L"z.dll"}));
  Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({3, 0}));
  EXPECT_EQ(recorder.percents.back(), 70);
  recorder.percents.clear();

  // Past the total shows 0, a message without a kind changes nothing and raises nothing.
  Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({2, 400, 0, 0}));
  // The report of 400 took current to 1100, past 1000, giving 0; this null-kind message raises
  // nothing, and the reset to total 0 then gives 0 again.
  Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({nullptr, 5}));
  Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({0, 0, 0, 0}));
  EXPECT_THAT(recorder.percents, ElementsAre(0, 0));
}

TEST(InstallProcess, AStopRequestCancelsAtTheNextDataOrProgressMessage) {
  winhost::testing::ScopedHostRoot root;
  InstallProcess process;
  std::vector<int> answers;
  boost::thread asked([&] {
    boost::this_thread::disable_interruption hold;  // keep the request pending, as a busy worker would
    while (!boost::this_thread::interruption_requested()) boost::this_thread::yield();
    // Action start does not check the request and answers IDOK; progress (even with a null kind)
    // and action data do check it, answering IDCANCEL and setting canceled.
    answers.push_back(Send(process, winhost::INSTALLMESSAGE_ACTIONSTART, Record({L"A", L"B"})));
    answers.push_back(Send(process, winhost::INSTALLMESSAGE_PROGRESS, Record({nullptr})));
    answers.push_back(Send(process, winhost::INSTALLMESSAGE_ACTIONDATA, Record({L"x"})));
  });
  // interrupt only marks the request; the thread's disable_interruption keeps it from throwing.
  asked.interrupt();
  asked.join();
  EXPECT_THAT(answers, ElementsAre(winhost::IDOK, winhost::IDCANCEL, winhost::IDCANCEL));
  EXPECT_TRUE(process.canceled);
}

// The whole removal against a product the host plays.
class RemoveProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback is registered with this process as context, and the deleter removes it at
    // teardown.
    process.reset(new InstallProcess());
    winhost::MsiSetInternalUI(winhost::INSTALLUILEVEL_NONE, nullptr);
    winhost::MsiSetExternalUIRecord(&InstallProcess::OnExternalUiRecord, kMessageFilter, process.get(), nullptr);
    recorder = std::make_unique<Recorder>(*process);
  }

  void AddProduct(const std::string& script) {
    winhost::AddMsiProduct({kProductCode, kUpgradeCode, {{L"VersionString", L"9.1.2.3"}}, script});
  }

  // Members are destroyed in reverse order: recorder first, then process with its deleter, then
  // root.
  winhost::testing::ScopedHostRoot root;
  std::unique_ptr<InstallProcess> process;
  std::unique_ptr<Recorder> recorder;
  const std::map<std::wstring, std::wstring> properties{{L"REBOOT", L"ReallySuppress"}};
};

TEST_F(RemoveProductTest, FilesInUseIgnoredAndBusyInstallerRetriedThenTheProductGoes) {
  auto folder = root.path() / "Program Files (x86)/Telmoor/Gearwise";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Gearwise.exe") << "x";
  AddProduct(R"j({"messages": [
      {"kind": "progress", "fields": [0, 200, 0, 0]},
      {"kind": "action-start", "fields": ["RemoveFiles", "Removing files", ""]},
      {"kind": "files-in-use", "fields": ["Gearwise", "Gearwise (Process Id: 77)"], "times": 5},
      {"kind": "progress", "fields": [2, 100, 0, 0]}],
    "results": [1618, 0],
    "removes": {"folders": ["Program Files (x86)/Telmoor/Gearwise"]}})j");
  recorder->another_installation_retries = 1;
  recorder->on_files_in_use = [](bool* retry, bool*) { *retry = false; };  // as the removal step answers

  process->RemoveProduct(FindRelatedProduct(), properties);

  // Both calls replay the script: the first ends with 1618 and is answered with one retry, the
  // second ends with 0. The percents trace both runs: the reset to 200 gives 0, the action start
  // 0, and the report of 100 gives 50.
  EXPECT_THAT(recorder->events,
              ElementsAre("started", "files-in-use", "another", "files-in-use", "done"));
  EXPECT_THAT(recorder->files_in_use, ElementsAre(std::pair<std::uint32_t, std::wstring>{77, L"Gearwise"}));
  EXPECT_THAT(recorder->percents, ElementsAre(0, 0, 50, 0, 0, 50));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(FindRelatedProduct(), nullptr);
  auto operations = winhost::GetMsiOperations();
  ASSERT_EQ(operations.size(), 2u);
  // The second operation is the retried call; its command line is the property line with its
  // trailing space.
  EXPECT_EQ(operations[1].command_line, L"REBOOT=ReallySuppress ");
}

TEST_F(RemoveProductTest, FailuresAndCancelsKeepTheProduct) {
  AddProduct(R"({"results": [1603]})");
  process->RemoveProduct(FindRelatedProduct(), properties);
  AddProduct(R"({"messages": [{"kind": "out-of-disk-space"}]})");
  process->RemoveProduct(FindRelatedProduct(), properties);
  process->RemoveProduct(nullptr, properties);
  // 1603 is reported as an error, out-of-disk-space answered without retry ends as interrupted,
  // and a null product makes the installer answer 87; no removal succeeds, so a related product is
  // still found.
  EXPECT_THAT(recorder->events, ElementsAre("started", "error 1603 MsiInstallProduct error code=1603",  //
                                            "started", "disk", "interrupted",                            //
                                            "started", "error 87 MsiInstallProduct error code=87"));
  EXPECT_NE(FindRelatedProduct(), nullptr);
}

TEST_F(RemoveProductTest, InterruptingTheWorkerCancelsTheRemoval) {
  AddProduct(R"({"messages": [{"kind": "progress-until-cancel", "interval_ms": 10}], "results": [0]})");
  auto product = FindRelatedProduct();
  boost::thread worker([&] { process->RemoveProduct(product, properties); });
  boost::this_thread::sleep_for(boost::chrono::milliseconds(30));
  // The worker is interrupted while the script keeps sending progress; the next progress answer is
  // IDCANCEL, so the call ends as interrupted.
  worker.interrupt();
  worker.join();
  EXPECT_THAT(recorder->events, ElementsAre("started", "interrupted"));
  EXPECT_TRUE(process->canceled);
  EXPECT_NE(FindRelatedProduct(), nullptr);
}

TEST_F(RemoveProductTest, TheDeleterClearsTheHandlerAndRestoresTheUiLevel) {
  // The recorder goes first so its connections are dropped while the process still exists.
  recorder.reset();
  process.reset();
  auto settings = winhost::GetMsiUiSettings();
  EXPECT_EQ(settings.handler, nullptr);
  EXPECT_EQ(settings.level, winhost::INSTALLUILEVEL_DEFAULT);
  process.reset(nullptr);  // an empty pointer is left alone
}

}  // namespace
}  // namespace MsiHelper
