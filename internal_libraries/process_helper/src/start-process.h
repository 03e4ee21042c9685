#pragma once
// The process start behind Process::Create, with the creator as a parameter (tests pass fakes).
#include <cstdint>
#include <functional>
#include <string>

#include "process_helper/process.h"
#include "winhost/process.h"

namespace ProcessHelper::Process {

// Performs the creation; true when the process was created.
using ProcessCreator = std::function<bool(std::wstring& command_line, std::int32_t creation_flags,
                                          winhost::STARTUPINFOW& startup_info,
                                          winhost::SECURITY_ATTRIBUTES& security_attributes,
                                          winhost::PROCESS_INFORMATION& process_information)>;

std::uint32_t StartProcess(const CreateOptions& options, const ProcessCreator& creator);

}  // namespace ProcessHelper::Process
