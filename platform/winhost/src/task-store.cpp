/*
 * Keeps scheduled tasks as rows of the host database's tasks table, each definition held as JSON,
 * and writes each stored task out again as a Task Scheduler XML file under the host root. A name
 * is first normalized, then case-folded into the unique folded column, which is the key every
 * lookup, update and delete matches on. StoreTask updates an existing row in place, keeping its
 * name spelling, state and last run, or else hands the task to PutScheduledTask, which deletes and
 * inserts in one transaction. Every change of a row's definition, user or state is followed by a
 * rewrite of the XML file. Times are OLE DATE doubles, stored as 17-digit text so they read back
 * unchanged.
 */
#include "task-store.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "schema.h"
#include "winhost/host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {

using json = nlohmann::json;

// creation is never reused, so it numbers tasks in the order they were inserted; the unique folded
// column allows one row per name ignoring case; the dates are TEXT so DateText's output
// round-trips exactly.
constexpr const char* kTasksSchema = R"sql(
    CREATE TABLE IF NOT EXISTS tasks(creation INTEGER PRIMARY KEY AUTOINCREMENT, folded TEXT NOT NULL UNIQUE,
                                     name TEXT NOT NULL, definition TEXT NOT NULL, user_id TEXT NOT NULL,
                                     logon_type INTEGER NOT NULL, state INTEGER NOT NULL,
                                     last_run TEXT NOT NULL, next_run TEXT NOT NULL);
  )sql";

// Each public function reaches the table through here, so the table exists whichever of them is
// called first.
Database& TaskDatabase() {
  auto& db = HostDatabase();
  db.EnsureSchema("tasks", kTasksSchema);
  return db;
}

// ---- JSON form of a definition ----

json ToJson(const ScheduledTaskDefinition& d) {
  // Keys must match those FromJson reads with at(), which throws on a missing key, so renaming one
  // here makes every stored row unreadable.
  json triggers = json::array();
  for (const auto& t : d.triggers) {
    triggers.push_back({{"type", t.type},
                        {"start_boundary", ToUtf8(t.start_boundary)},
                        {"delay", ToUtf8(t.delay)},
                        {"days_interval", t.days_interval},
                        {"weeks_interval", t.weeks_interval},
                        {"days_of_week", t.days_of_week},
                        {"days_of_month", t.days_of_month},
                        {"months_of_year", t.months_of_year},
                        {"run_on_last_day_of_month", t.run_on_last_day_of_month}});
  }
  json actions = json::array();
  for (const auto& a : d.actions) {
    actions.push_back({{"path", ToUtf8(a.path)},
                       {"arguments", ToUtf8(a.arguments)},
                       {"working_directory", ToUtf8(a.working_directory)}});
  }
  return {{"start_when_available", d.start_when_available},
          {"multiple_instances", d.multiple_instances},
          {"execution_time_limit", ToUtf8(d.execution_time_limit)},
          {"disallow_start_if_on_batteries", d.disallow_start_if_on_batteries},
          {"stop_if_going_on_batteries", d.stop_if_going_on_batteries},
          {"run_only_if_idle", d.run_only_if_idle},
          {"stop_on_idle_end", d.stop_on_idle_end},
          {"triggers", triggers},
          {"actions", actions},
          {"run_level", d.run_level}};
}

// at() throws on a missing key and the conversions throw on a wrong JSON type, so a damaged row
// raises an exception instead of giving a partial definition.
ScheduledTaskDefinition FromJson(const json& j) {
  ScheduledTaskDefinition d;
  d.start_when_available = j.at("start_when_available");
  d.multiple_instances = j.at("multiple_instances");
  d.execution_time_limit = FromUtf8(j.at("execution_time_limit"));
  d.disallow_start_if_on_batteries = j.at("disallow_start_if_on_batteries");
  d.stop_if_going_on_batteries = j.at("stop_if_going_on_batteries");
  d.run_only_if_idle = j.at("run_only_if_idle");
  d.stop_on_idle_end = j.at("stop_on_idle_end");
  for (const auto& t : j.at("triggers")) {
    // The trigger values are given by position, in the same order ToJson writes them.
    d.triggers.push_back({t.at("type"), FromUtf8(t.at("start_boundary")), FromUtf8(t.at("delay")),
                          t.at("days_interval"), t.at("weeks_interval"), t.at("days_of_week"),
                          t.at("days_of_month"), t.at("months_of_year"), t.at("run_on_last_day_of_month")});
  }
  for (const auto& a : j.at("actions")) {
    d.actions.push_back({FromUtf8(a.at("path")), FromUtf8(a.at("arguments")), FromUtf8(a.at("working_directory"))});
  }
  d.run_level = j.at("run_level");
  return d;
}

// ---- Times ----

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting the year from March puts the leap day at the end of the year. Trace for 1970-01-01: y
  // becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, so era stays a floor.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The whole part counts days and the fraction is the time of day: 1970-01-01 12:00 gives 0 + 25569
// + 43200 / 86400 = 25569.5.
DATE OleDate(int year, int month, int day, int hour, int minute, double second) {
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + 25569) +
         (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Local time, not UTC, so the result compares with start boundaries as local wall-clock times.
DATE Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return OleDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The first time-based start boundary still ahead: the nearest planned run this host knows of.
DATE NextRunOf(const ScheduledTaskDefinition& definition) {
  // Zero stands for "no run planned" and is returned when no boundary lies ahead; logon triggers
  // carry no time and unparseable boundaries are passed over.
  DATE next = 0;
  DATE now = Now();
  for (const auto& trigger : definition.triggers) {
    if (trigger.type == TASK_TRIGGER_LOGON) continue;
    auto start = ParseTaskTime(trigger.start_boundary);
    // With now at 100.0 and boundaries 99.5, 101.0 and 100.5, the result is 100.5: past ones are
    // skipped and the smallest one ahead wins.
    if (start && *start > now && (next == 0 || *start < next)) next = *start;
  }
  return next;
}

// ---- XML ----

// A carriage return is written as a reference: a literal one would come back as a line feed.
std::string XmlEscape(const std::wstring& text) {
  std::string out;
  // Escaping works on the UTF-8 bytes; bytes of multi-byte sequences are all 0x80 or above, so
  // they never match these cases and copy through unchanged.
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

// XML 1.0 holds no control character but tab, line feed and carriage return, not even as a
// reference, and no U+FFFE or U+FFFF.
bool XmlCanHold(const std::wstring& text) {
  // Checks the wide characters before any encoding, so TaskXmlCanHold can refuse a task before
  // anything is stored.
  return std::none_of(text.begin(), text.end(), [](wchar_t c) {
    return (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') || c == 0xFFFE || c == 0xFFFF;
  });
}

const char* Bool(bool value) { return value ? "true" : "false"; }

void WriteTrigger(std::ostringstream& x, const ScheduledTaskTrigger& t) {
  // Bit i of days_of_week picks kDays[i]: a mask of 34 (bits 1 and 5) writes Monday and Friday.
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  if (t.type == TASK_TRIGGER_LOGON) {
    x << "    <LogonTrigger>\n      <Enabled>true</Enabled>\n";
    if (!t.delay.empty()) x << "      <Delay>" << XmlEscape(t.delay) << "</Delay>\n";
    x << "    </LogonTrigger>\n";
    return;
  }
  // Only TIME triggers become TimeTrigger; every other non-logon type becomes CalendarTrigger, and
  // a type other than daily, weekly or monthly gets no schedule element inside it.
  const char* element = t.type == TASK_TRIGGER_TIME ? "TimeTrigger" : "CalendarTrigger";
  x << "    <" << element << ">\n      <StartBoundary>" << XmlEscape(t.start_boundary)
    << "</StartBoundary>\n      <Enabled>true</Enabled>\n";
  if (t.type == TASK_TRIGGER_DAILY) {
    x << "      <ScheduleByDay>\n        <DaysInterval>" << t.days_interval << "</DaysInterval>\n      </ScheduleByDay>\n";
  } else if (t.type == TASK_TRIGGER_WEEKLY) {
    x << "      <ScheduleByWeek>\n        <WeeksInterval>" << t.weeks_interval << "</WeeksInterval>\n        <DaysOfWeek>\n";
    for (int i = 0; i < 7; ++i) {
      if (t.days_of_week & (1 << i)) x << "          <" << kDays[i] << " />\n";
    }
    x << "        </DaysOfWeek>\n      </ScheduleByWeek>\n";
  } else if (t.type == TASK_TRIGGER_MONTHLY) {
    x << "      <ScheduleByMonth>\n        <DaysOfMonth>\n";
    for (int i = 0; i < 31; ++i) {
      // Bit i stands for day i + 1: a mask of 5 writes days 1 and 3. The last day is a separate
      // flag, not a bit.
      if (t.days_of_month & (1L << i)) x << "          <Day>" << i + 1 << "</Day>\n";
    }
    if (t.run_on_last_day_of_month) x << "          <Day>Last</Day>\n";
    x << "        </DaysOfMonth>\n        <Months>\n";
    for (int i = 0; i < 12; ++i) {
      // Bit 0 is January, bit 11 December.
      if (t.months_of_year & (1 << i)) x << "          <" << kMonths[i] << " />\n";
    }
    x << "        </Months>\n      </ScheduleByMonth>\n";
  }
  x << "    </" << element << ">\n";
}

std::string TaskXml(const ScheduledTask& task) {
  // A value missing from these maps leaves its element out of the file instead of writing an
  // unknown name.
  static const std::map<int, const char*> kInstances = {
      {TASK_INSTANCES_PARALLEL, "Parallel"}, {TASK_INSTANCES_QUEUE, "Queue"},
      {TASK_INSTANCES_IGNORE_NEW, "IgnoreNew"}, {TASK_INSTANCES_STOP_EXISTING, "StopExisting"}};
  static const std::map<int, const char*> kLogonTypes = {
      {TASK_LOGON_NONE, "None"}, {TASK_LOGON_PASSWORD, "Password"}, {TASK_LOGON_S4U, "S4U"},
      {TASK_LOGON_INTERACTIVE_TOKEN, "InteractiveToken"}, {TASK_LOGON_GROUP, "Group"}};
  const auto& d = task.definition;
  std::ostringstream x;
  // The stored name has no leading backslash, so it is put back in the URI.
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
    << "  <RegistrationInfo>\n    <URI>\\" << XmlEscape(task.name) << "</URI>\n  </RegistrationInfo>\n"
    << "  <Triggers>\n";
  for (const auto& trigger : d.triggers) WriteTrigger(x, trigger);
  x << "  </Triggers>\n  <Principals>\n    <Principal id=\"Author\">\n";
  // A group principal gets GroupId and no LogonType; other principals get UserId only when one is
  // set.
  if (task.logon_type == TASK_LOGON_GROUP) {
    x << "      <GroupId>" << XmlEscape(task.user_id) << "</GroupId>\n";
  } else {
    if (!task.user_id.empty()) x << "      <UserId>" << XmlEscape(task.user_id) << "</UserId>\n";
    auto type = kLogonTypes.find(task.logon_type);
    if (type != kLogonTypes.end()) x << "      <LogonType>" << type->second << "</LogonType>\n";
  }
  // Every run level other than highest is written as LeastPrivilege.
  x << "      <RunLevel>" << (d.run_level == TASK_RUNLEVEL_HIGHEST ? "HighestAvailable" : "LeastPrivilege")
    << "</RunLevel>\n    </Principal>\n  </Principals>\n  <Settings>\n";
  auto instances = kInstances.find(d.multiple_instances);
  if (instances != kInstances.end()) x << "    <MultipleInstancesPolicy>" << instances->second << "</MultipleInstancesPolicy>\n";
  // Enabled comes from the task's state, so a change of state needs the file written again.
  x << "    <DisallowStartIfOnBatteries>" << Bool(d.disallow_start_if_on_batteries) << "</DisallowStartIfOnBatteries>\n"
    << "    <StopIfGoingOnBatteries>" << Bool(d.stop_if_going_on_batteries) << "</StopIfGoingOnBatteries>\n"
    << "    <StartWhenAvailable>" << Bool(d.start_when_available) << "</StartWhenAvailable>\n"
    << "    <IdleSettings>\n      <StopOnIdleEnd>" << Bool(d.stop_on_idle_end) << "</StopOnIdleEnd>\n    </IdleSettings>\n"
    << "    <Enabled>" << Bool(task.state != TASK_STATE_DISABLED) << "</Enabled>\n"
    << "    <RunOnlyIfIdle>" << Bool(d.run_only_if_idle) << "</RunOnlyIfIdle>\n"
    << "    <ExecutionTimeLimit>" << XmlEscape(d.execution_time_limit) << "</ExecutionTimeLimit>\n"
    << "  </Settings>\n  <Actions Context=\"Author\">\n";
  for (const auto& action : d.actions) {
    x << "    <Exec>\n      <Command>" << XmlEscape(action.path) << "</Command>\n";
    if (!action.arguments.empty()) x << "      <Arguments>" << XmlEscape(action.arguments) << "</Arguments>\n";
    if (!action.working_directory.empty()) {
      x << "      <WorkingDirectory>" << XmlEscape(action.working_directory) << "</WorkingDirectory>\n";
    }
    x << "    </Exec>\n";
  }
  x << "  </Actions>\n</Task>\n";
  // The scheduler's files keep Windows line ends.
  std::string text;
  // Each LF becomes CR LF, including line feeds inside escaped text; an XML reader turns CR LF
  // back into LF, so that text reads back unchanged, and a CR of the text was already written as a
  // reference.
  for (char c : x.str()) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

// The task's file path has no separators, so the parent is the Tasks directory itself.
void WriteXml(const ScheduledTask& task) {
  auto path = ScheduledTaskXmlPath(task.name);
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps the CR LF pairs as they are, and trunc replaces any earlier file of the same
  // name.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << TaskXml(task);
}

// Column indexes follow the order of kSelect. The name comes from the name column, which keeps the
// stored spelling, not the folded key.
ScheduledTask ReadRow(const Statement& st) {
  ScheduledTask task;
  task.creation = st.Int(0);
  task.name = FromUtf8(st.Text(1));
  task.definition = FromJson(json::parse(st.Text(2)));
  task.user_id = FromUtf8(st.Text(3));
  task.logon_type = static_cast<TASK_LOGON_TYPE>(st.Int(4));
  task.state = static_cast<TASK_STATE>(st.Int(5));
  // stod reads back exactly the text DateText wrote.
  task.last_run = std::stod(st.Text(6));
  task.next_run = std::stod(st.Text(7));
  return task;
}

constexpr const char* kSelect =
    "SELECT creation, name, definition, user_id, logon_type, state, last_run, next_run FROM tasks";

// The lookup key: FoldCase upper-cases ASCII and Latin-1 letters, so "Backup" and "BACKUP" share
// one row.
std::string Folded(const std::wstring& name) { return ToUtf8(FoldCase(name)); }

// Dates are kept as text, exactly.
std::string DateText(DATE date) {
  std::ostringstream out;
  out.precision(17);
  out << date;
  return out.str();
}

}  // namespace

std::optional<std::wstring> NormalizeTaskName(const std::wstring& name) {
  // Only one leading backslash is dropped: "\Backup" becomes "Backup", "\" becomes empty and is
  // refused, and "\a\b" is refused because a backslash remains, so no task sits in a folder.
  std::wstring stored = !name.empty() && name[0] == L'\\' ? name.substr(1) : name;
  // "." and ".." would name directories, not a file, once the name is used as a path.
  if (stored.empty() || stored == L"." || stored == L"..") return std::nullopt;
  if (stored.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) return std::nullopt;
  // A task is a file: control characters are no more allowed than in any file name.
  if (std::any_of(stored.begin(), stored.end(), [](wchar_t c) { return c < 0x20; })) return std::nullopt;
  return stored;
}

bool TaskXmlCanHold(const ScheduledTaskDefinition& definition, const std::wstring& user_id) {
  // The name is not listed; NormalizeTaskName has already refused names with control characters.
  std::vector<const std::wstring*> texts = {&definition.execution_time_limit, &user_id};
  for (const auto& trigger : definition.triggers) {
    texts.push_back(&trigger.start_boundary);
    texts.push_back(&trigger.delay);
  }
  for (const auto& action : definition.actions) {
    texts.push_back(&action.path);
    texts.push_back(&action.arguments);
    texts.push_back(&action.working_directory);
  }
  return std::all_of(texts.begin(), texts.end(), [](const std::wstring* text) { return XmlCanHold(*text); });
}

void StoreTask(const std::wstring& name, const ScheduledTaskDefinition& definition, const std::wstring& user_id,
               TASK_LOGON_TYPE logon_type) {
  auto& db = TaskDatabase();
  // Looking up the task inside the transaction lets the decision between update and insert see the
  // same rows the update writes.
  Transaction tx(db);
  auto existing = FindScheduledTask(name);
  ScheduledTask task;
  // Keeps the stored spelling, so storing "backup" over "Backup" still writes the file as
  // "Backup".
  task.name = existing ? existing->name : name;
  task.definition = definition;
  task.user_id = user_id;
  task.logon_type = logon_type;
  task.state = existing ? existing->state : TASK_STATE_READY;
  task.last_run = existing ? existing->last_run : 0;
  // Recomputed from the new definition, for an update as well as a new task.
  task.next_run = NextRunOf(definition);
  if (existing) {
    db.Prepare("UPDATE tasks SET definition = ?, user_id = ?, logon_type = ?, next_run = ? WHERE folded = ?")
        .Bind(1, ToJson(definition).dump())
        .Bind(2, ToUtf8(user_id))
        .Bind(3, static_cast<std::int64_t>(logon_type))
        .Bind(4, DateText(task.next_run))
        .Bind(5, Folded(name))
        .Run();
    // The row is committed before the XML is written, so a failed file write leaves the database
    // change in place.
    tx.Commit();
    WriteXml(task);
    return;
  }
  // Nothing was written in this transaction; PutScheduledTask opens its own for the delete and
  // insert.
  tx.Commit();
  PutScheduledTask(task);
}

bool RemoveTask(const std::wstring& name) {
  auto found = FindScheduledTask(name);
  if (!found) return false;
  TaskDatabase().Prepare("DELETE FROM tasks WHERE folded = ?").Bind(1, Folded(name)).Run();
  std::error_code ignored;
  // The stored name gives the file's path; the error_code form returns quietly when the file is
  // already gone.
  std::filesystem::remove(ScheduledTaskXmlPath(found->name), ignored);
  return true;
}

std::vector<ScheduledTask> ListScheduledTasks() {
  std::vector<ScheduledTask> tasks;
  // Ordering by the folded key sorts names without regard to case.
  auto st = TaskDatabase().Prepare(std::string(kSelect) + " ORDER BY folded");
  while (st.Step()) tasks.push_back(ReadRow(st));
  return tasks;
}

std::optional<ScheduledTask> FindScheduledTask(const std::wstring& name) {
  auto stored = NormalizeTaskName(name);
  // A refused name is reported as "not found" here, where the writers throw instead.
  if (!stored) return std::nullopt;
  auto st = TaskDatabase().Prepare(std::string(kSelect) + " WHERE folded = ?");
  st.Bind(1, Folded(*stored));
  if (!st.Step()) return std::nullopt;
  return ReadRow(st);
}

void PutScheduledTask(const ScheduledTask& task) {
  auto name = NormalizeTaskName(task.name);
  // Both checks run before the database is touched, so a refused task changes nothing.
  if (!name) throw std::invalid_argument("task name refused: " + ToUtf8(task.name));
  if (!TaskXmlCanHold(task.definition, task.user_id)) {
    throw std::invalid_argument("task text refused: control character in " + ToUtf8(task.name));
  }
  auto& db = TaskDatabase();
  Transaction tx(db);
  // Delete then insert replaces the whole row, so the row gets a new creation number even when the
  // name already existed.
  db.Prepare("DELETE FROM tasks WHERE folded = ?").Bind(1, Folded(*name)).Run();
  db.Prepare(
        "INSERT INTO tasks(folded, name, definition, user_id, logon_type, state, last_run, next_run) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(1, Folded(*name))
      .Bind(2, ToUtf8(*name))
      .Bind(3, ToJson(task.definition).dump())
      .Bind(4, ToUtf8(task.user_id))
      .Bind(5, static_cast<std::int64_t>(task.logon_type))
      .Bind(6, static_cast<std::int64_t>(task.state))
      .Bind(7, DateText(task.last_run))
      .Bind(8, DateText(task.next_run))
      .Run();
  tx.Commit();
  ScheduledTask written = task;
  // The copy carries the normalized name, so the URI and file path never include the leading
  // backslash.
  written.name = *name;
  WriteXml(written);
}

bool SetScheduledTaskRunInfo(const std::wstring& name, TASK_STATE state, DATE last_run, DATE next_run) {
  auto found = FindScheduledTask(name);
  if (!found) return false;
  auto& db = TaskDatabase();
  db.Prepare("UPDATE tasks SET state = ?, last_run = ?, next_run = ? WHERE folded = ?")
      .Bind(1, static_cast<std::int64_t>(state))
      .Bind(2, DateText(last_run))
      .Bind(3, DateText(next_run))
      .Bind(4, Folded(found->name))
      .Run();
  // Only state is copied into found because the XML shows state, as Enabled, but neither run time.
  found->state = state;
  WriteXml(*found);
  return true;
}

std::filesystem::path ScheduledTaskXmlPath(const std::wstring& name) {
  auto stored = NormalizeTaskName(name);
  if (!stored) throw std::invalid_argument("task name refused: " + ToUtf8(name));
  // The normalized name has no separators or control characters, so the file lands directly in the
  // Tasks directory.
  return HostRoot() / "Windows" / "System32" / "Tasks" / ToPath(*stored);
}

std::optional<DATE> ParseTaskTime(const std::wstring& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  char t = 0;
  std::istringstream in(ToUtf8(text));
  char dash1 = 0, dash2 = 0, colon1 = 0, colon2 = 0;
  // >> skips leading whitespace and reads the seconds as a double, so fractions of a second are
  // kept; anything after the seconds is never read, so a trailing zone suffix is ignored.
  if (!(in >> year >> dash1 >> month >> dash2 >> day >> t >> hour >> colon1 >> minute >> colon2 >> second)) {
    return std::nullopt;
  }
  // The day is not checked against the month's length; a day past the month's end counts on into
  // the next month in DaysFromCivil.
  if (dash1 != '-' || dash2 != '-' || t != 'T' || colon1 != ':' || colon2 != ':' || month < 1 || month > 12 ||
      day < 1 || day > 31 || hour > 23 || minute > 59 || second >= 60 || hour < 0 || minute < 0 || second < 0) {
    return std::nullopt;
  }
  return OleDate(year, month, day, hour, minute, second);
}

std::wstring FormatTaskTime(DATE time) {
  SYSTEMTIME st;
  // Failure gives an empty string; otherwise the text follows the pattern ParseTaskTime reads,
  // without fractions of a second.
  if (!VariantTimeToSystemTime(time, &st)) return L"";
  return FromUtf8(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                               st.wSecond));
}

}  // namespace winhost
