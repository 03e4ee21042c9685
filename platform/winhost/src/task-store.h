#pragma once
// The task store behind the Task Scheduler objects: rows in the host database and the XML beside.
#include <optional>
#include <string>

#include "winhost/task-scheduler.h"

namespace winhost {

// The stored form of a task name ("\" dropped at the front), or none when the name is refused.
std::optional<std::wstring> NormalizeTaskName(const std::wstring& name);

// False when a text of the task holds a character that its XML cannot (registration refused).
bool TaskXmlCanHold(const ScheduledTaskDefinition& definition, const std::wstring& user_id);

// Creates the task or updates it in place (keeping its creation number and last run time).
void StoreTask(const std::wstring& name, const ScheduledTaskDefinition& definition, const std::wstring& user_id,
               TASK_LOGON_TYPE logon_type);

// False when there is no such task.
bool RemoveTask(const std::wstring& name);

}  // namespace winhost
