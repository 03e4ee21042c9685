/*
 * Runs the tool's "task" command against the host's scheduled-task store and adds the tasks to the
 * "show" and JSON reports. Task dispatches on the first word. "list" prints. "set" loads an
 * existing task, applies options to it and writes back only its state and run times. "add" builds
 * a log-on task and lets ApplyRunOptions split the remaining words into options and positional
 * words. PrintTasks and the JSON section both read ListScheduledTasks and format states and times
 * with TaskStateName and Time, so the two reports name things the same way.
 */
#include <iostream>
#include <map>
#include <string>

#include "commands.h"
#include "winhost/task-scheduler.h"
#include "winhost/text.h"

namespace winhost::tool {
namespace {

constexpr const char* kTaskUsage =
    "task add NAME EXE [ARGUMENTS] [--delay SECONDS] [OPTIONS]   (a log-on task for BUILTIN\\Users, highest)\n"
    "       task set NAME OPTIONS   (what a task reports)\n"
    "       task list\n"
    "       OPTIONS: --state disabled|ready|running  --last-run TIME  --next-run TIME  (TIME: YYYY-MM-DDTHH:MM:SS)";

// Serves both directions: parsing "--state" looks words up here, and output maps a state back to
// the same word, so a printed state can be typed back in.
const std::map<std::string, TASK_STATE> kStates = {
    {"disabled", TASK_STATE_DISABLED}, {"ready", TASK_STATE_READY}, {"running", TASK_STATE_RUNNING}};

// A linear search by value. A state not in the map prints as its number through std::to_string.
std::string TaskStateName(TASK_STATE state) {
  for (const auto& [name, value] : kStates) {
    if (value == state) return name;
  }
  return std::to_string(state);
}

// Converts the UTF-8 text to wide and hands it to ParseTaskTime. A text it rejects goes to
// BadArgument, naming the option and quoting the text.
DATE ParseTime(const std::string& option, const std::string& text) {
  auto time = ParseTaskTime(FromUtf8(text));
  if (!time) BadArgument(option + " must be a time as YYYY-MM-DDTHH:MM:SS, not \"" + text + "\"");
  return *time;
}

// Applies "--state", "--last-run" and "--next-run" from words[first...]; other words go to `rest`.
void ApplyRunOptions(const Arguments& words, size_t first, ScheduledTask& task, Arguments& rest) {
  for (size_t i = first; i < words.size(); ++i) {
    const std::string& word = words[i];
    // "--delay" is recognized here too, so "add" and "set" share one scan. It writes into the
    // task's first trigger, not its run info.
    bool option = word == "--state" || word == "--last-run" || word == "--next-run" || word == "--delay";
    if (!option) {
      rest.push_back(word);
      continue;
    }
    // Every option needs a following word, which ++i consumes as its value. For example, "set T
    // --state ready" scanned from 2 reads "ready" and ends the loop, while a trailing "--state"
    // with nothing after it fails with the usage text. A repeated option overwrites the earlier
    // value.
    Expect(i + 1 < words.size(), kTaskUsage);
    const std::string& value = words[++i];
    if (word == "--state") {
      auto state = kStates.find(value);
      if (state == kStates.end()) BadArgument("--state must be disabled, ready or running, not \"" + value + "\"");
      task.state = state->second;
    } else if (word == "--last-run") {
      task.last_run = ParseTime(word, value);
    } else if (word == "--next-run") {
      task.next_run = ParseTime(word, value);
    } else {
      // Only the first trigger is changed. With no triggers, as "set" leaves them, "--delay" fails
      // the usage check.
      Expect(!task.definition.triggers.empty(), kTaskUsage);
      // Written as an ISO 8601 duration in seconds: "--delay 30" becomes "PT30S".
      task.definition.triggers[0].delay = L"PT" + std::to_wstring(ParseNumber(value, "--delay")) + L"S";
    }
  }
}

// A zero time means the task has no such time and prints "none"; the JSON section uses the same
// text.
std::string Time(DATE time) { return time == 0 ? "none" : ToUtf8(FormatTaskTime(time)); }

// One line per task, then one indented line per trigger and per action. A trigger's delay and
// start are left out when empty.
void PrintTasks() {
  for (const auto& task : ListScheduledTasks()) {
    std::cout << "  " << ToUtf8(task.name) << ": " << TaskStateName(task.state) << ", last run " << Time(task.last_run)
              << ", next run " << Time(task.next_run) << ", for " << ToUtf8(task.user_id) << "\n";
    for (const auto& trigger : task.definition.triggers) {
      std::cout << "    trigger " << trigger.type;
      if (!trigger.delay.empty()) std::cout << " delay " << ToUtf8(trigger.delay);
      if (!trigger.start_boundary.empty()) std::cout << " from " << ToUtf8(trigger.start_boundary);
      std::cout << "\n";
    }
    for (const auto& action : task.definition.actions) {
      std::cout << "    runs " << ToUtf8(action.path) << " " << ToUtf8(action.arguments) << "\n";
    }
  }
}

int Task(const Arguments& words) {
  Expect(!words.empty(), kTaskUsage);
  if (words[0] == "list") {
    Expect(words.size() == 1, kTaskUsage);
    PrintTasks();
    return 0;
  }
  if (words[0] == "set") {
    Expect(words.size() >= 2, kTaskUsage);
    // Looked up by its wide name; an unknown name fails with a message instead of the usage text.
    auto task = FindScheduledTask(FromUtf8(words[1]));
    if (!task) return Failed("task not found: " + words[1]);
    Arguments rest;
    // Clearing the loaded triggers also makes any "--delay" fail the usage check in
    // ApplyRunOptions.
    task->definition.triggers.clear();  // --delay has nothing to change here
    ApplyRunOptions(words, 2, *task, rest);
    // "set" takes options only; any word that is not an option or an option's value is a usage
    // error.
    Expect(rest.empty(), kTaskUsage);
    // Only the state and the two run times go back to the store; the task's definition is not
    // written.
    SetScheduledTaskRunInfo(task->name, task->state, task->last_run, task->next_run);
    return 0;
  }
  // At least NAME and one more word, though that word may be an option; the check on `rest` below
  // catches an "add" with no EXE.
  Expect(words[0] == "add" && words.size() >= 3, kTaskUsage);
  ScheduledTask task;
  task.name = FromUtf8(words[1]);
  task.user_id = L"BUILTIN\\Users";
  // The trigger exists before the options are applied, so "--delay" has a first trigger to change;
  // without the option it stays "PT0S".
  task.definition.triggers.push_back({TASK_TRIGGER_LOGON, L"", L"PT0S"});
  task.definition.run_level = TASK_RUNLEVEL_HIGHEST;
  Arguments rest;
  // Options may appear anywhere after NAME. For example, "add Up app.exe --delay 5 -q" leaves rest
  // = {"app.exe", "-q"} and a delay of "PT5S".
  ApplyRunOptions(words, 2, task, rest);
  Expect(rest.size() == 1 || rest.size() == 2, kTaskUsage);
  // The first positional word is the program; a second becomes its arguments, or empty when
  // absent.
  task.definition.actions.push_back({FromUtf8(rest[0]), rest.size() == 2 ? FromUtf8(rest[1]) : L"", L""});
  PutScheduledTask(task);
  return 0;
}

// Registers "task" with its usage text and Task as the handler.
const CommandGroup task_commands({{"task", kTaskUsage, Task}});

// A JSON object keyed by task name, carrying the same state and time texts as PrintTasks plus the
// run level and each action's working directory.
const JsonSectionRegistration task_json("tasks", [] {
  nlohmann::json tasks = nlohmann::json::object();
  for (const auto& task : ListScheduledTasks()) {
    nlohmann::json triggers = nlohmann::json::array(), actions = nlohmann::json::array();
    for (const auto& trigger : task.definition.triggers) {
      triggers.push_back({{"type", trigger.type}, {"delay", ToUtf8(trigger.delay)}, {"start", ToUtf8(trigger.start_boundary)}});
    }
    for (const auto& action : task.definition.actions) {
      actions.push_back({{"path", ToUtf8(action.path)},
                         {"arguments", ToUtf8(action.arguments)},
                         {"working_directory", ToUtf8(action.working_directory)}});
    }
    tasks[ToUtf8(task.name)] = {{"state", TaskStateName(task.state)},      {"user", ToUtf8(task.user_id)},
                                {"run_level", task.definition.run_level}, {"last_run", Time(task.last_run)},
                                {"next_run", Time(task.next_run)},      {"triggers", triggers},
                                {"actions", actions}};
  }
  return tasks;
});

// When the store has no tasks, this prints nothing, not even the heading.
const ShowSectionRegistration task_section(80, [] {
  if (ListScheduledTasks().empty()) return;
  std::cout << "== scheduled tasks\n";
  PrintTasks();
});

}  // namespace
}  // namespace winhost::tool
