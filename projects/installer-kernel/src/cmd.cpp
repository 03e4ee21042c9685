/*
 * Reads the process command line with Boost.Program_options into variables_, taking options that
 * are missing there from a command stored in the executable's COMMAND resource. Text options go
 * through the NarrowText validate overload, which Boost finds by argument-dependent lookup and
 * which stores UTF-8 or a refusal mark. A parse error is kept in parse_error_ instead of thrown;
 * variables_ then stays empty, so every getter reports its option absent. Flags are read by count,
 * text options through TextOf, and the install folder as wide text with no conversion.
 */
#include "installer-kernel/cmd.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <cstdint>
#include <exception>
#include <vector>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "resource_helper/resource.h"
#include "winhost/code-pages.h"
#include "winhost/command-line.h"
#include "winhost/environment.h"

namespace InstallerKernel {
namespace {
namespace po = boost::program_options;

// A text option's value as UTF-8, the characters given on the command line. A value that is no
// valid wide text (a lone surrogate) has no UTF-8 form: it is kept as refused, never as text, so
// the run can say so instead of carrying a changed value.
struct NarrowText {
  std::string text;
  bool refused = false;
};

void validate(boost::any& value, const std::vector<std::wstring>& tokens, NarrowText*, int) {
  // Throws Boost's multiple_occurrences error when the option is given twice; the Cmd constructor
  // catches it into parse_error_.
  po::validators::check_first_occurrence(value);
  const std::wstring& token = po::validators::get_single_string(tokens);
  NarrowText narrow;
  // An empty value stays empty text and is not refused.
  if (!token.empty()) {
    const int length = static_cast<int>(token.size());
    const int size = winhost::WideCharToMultiByte(winhost::CP_UTF8, winhost::WC_ERR_INVALID_CHARS, token.data(),
                                                  length, nullptr, 0, nullptr, nullptr);
    // A size of 0 is the conversion's failure, which with non-empty input means an invalid
    // character.
    if (size > 0) {
      narrow.text.resize(static_cast<std::size_t>(size));
      winhost::WideCharToMultiByte(winhost::CP_UTF8, winhost::WC_ERR_INVALID_CHARS, token.data(), length,
                                   narrow.text.data(), size, nullptr, nullptr);
    } else {
      narrow.refused = true;
    }
  }
  value = std::move(narrow);
}

po::options_description MakeDescription() {
  po::options_description description("allowed options");
  // Options declared with no value are flags: giving one stores an entry whose presence is all
  // that is read.
  description.add_options()
      ("deploy-platform", po::wvalue<NarrowText>(), "deploy platform")
      ("version", po::wvalue<NarrowText>(), "update server version")
      ("uninstall", "uninstall")
      ("modify", "modify")
      ("minimized", "minimized")
      ("silent", "silent mode")
      ("migrate", "migrate")
      ("launch-desktop-after-install", "launch desktop after install")
      ("start-scan-after-desktop-launch", "start scan after install")
      ("install-dir", po::wvalue<std::wstring>(), "install dir")
      ("skip-uninstall-page", "skip uninstall page option")
      ("uninstall-link", po::wvalue<NarrowText>(), "uninstall link option")
      ("remove-varn-gw", "remove varn gw option")
      ("remove-varn-swp", "remove varn swp option")
      ("desktop-initial-window-state", po::wvalue<NarrowText>(), "desktop initial window state")
      ("partner-params", po::wvalue<NarrowText>(), "partner params")
      ("update-service-info", po::wvalue<NarrowText>(), "update service info")
      ("install-id", po::wvalue<NarrowText>(), "install id")
      ("self-update-offer", po::wvalue<NarrowText>(), "offered version of the self-update that started this program");
  return description;
}

// Tokens that are not options (the program path, bare words) are positional and ignored; options
// that are not declared are marked unregistered and never stored.
po::variables_map Parse(const std::vector<std::wstring>& tokens, const po::options_description& description) {
  po::variables_map variables;
  po::store(po::wcommand_line_parser(tokens).options(description).allow_unregistered().run(), variables);
  po::notify(variables);
  return variables;
}

std::optional<std::string> TextOf(const po::variables_map& variables, const char* name) {
  const auto found = variables.find(name);
  // Absent and refused look the same to callers; GetRefusedOption tells them apart.
  if (found == variables.end() || found->second.as<NarrowText>().refused) return std::nullopt;
  return found->second.as<NarrowText>().text;
}

}  // namespace

Cmd::Cmd() {
  LOG_DEBUG("");
  try {
    const auto description = MakeDescription();
    const std::wstring command_line = winhost::GetCommandLineW();
    LOG_DEBUG("command_line={}", WStringToString(command_line));
    auto variables = Parse(winhost::SplitCommandLine(command_line), description);

    const std::wstring resource_command_line = GetResourcesCmdLine();
    if (!resource_command_line.empty()) {
      // The resource only fills in what the real command line lacks.
      const auto extra = Parse(winhost::SplitCommandLine(resource_command_line), description);
      for (const auto& [name, value] : extra) {
        // An option on both lines keeps the real command line's value: --version 2 given and
        // --version 1 in the resource gives 2.
        if (!variables.count(name)) variables.insert({name, value});
      }
    }
    // Assigned only after both parses succeed, so a failure leaves no half-filled map.
    variables_ = std::move(variables);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to parse command line. error={}", error.what());
    parse_error_ = error.what();
  }
}

Cmd::~Cmd() { LOG_DEBUG(""); }

std::wstring Cmd::GetResourcesCmdLine() const {
  LOG_DEBUG("");
  constexpr std::uint16_t kRawData = 10;
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ResourceHelper::ReadResource(L"COMMAND", kRawData);
  } catch (const std::exception&) {
    return {};  // no resource is the usual case
  }
  if (bytes.empty()) return {};
  const std::string text(bytes.begin(), bytes.end());
  LOG_DEBUG("command from resources={}", text);
  // The resource bytes are handed to StringToWString as they are, so they are read under whatever
  // encoding that helper assumes.
  return StringToWString(text);
}

std::wstring Cmd::GetParams() const {
  LOG_DEBUG("");
  std::wstring params;
  try {
    auto tokens = winhost::SplitCommandLine(winhost::GetCommandLineW());
    // The first token is the program path; the rest is rejoined so that RelaunchAppFromTempDir can
    // pass it to the copy.
    if (!tokens.empty()) tokens.erase(tokens.begin());
    params = winhost::JoinCommandLine(tokens);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to get parameters. error={}", error.what());
  }
  return params;
}

// Drops every occurrence of the option with the given long name, together with its value tokens,
// and keeps all other tokens as written, undeclared options included. Example: --silent --version
// 1.2 with name version gives --silent. If parsing fails, the input comes back unchanged.
std::wstring RemoveOption(const std::wstring& params, const std::string& name) {
  const auto tokens = winhost::SplitCommandLine(params);
  try {
    // Uses the same description as the constructor, so the same names are taken as options with
    // values.
    const auto parsed =
        po::wcommand_line_parser(tokens).options(MakeDescription()).allow_unregistered().run();
    std::vector<std::wstring> kept;
    for (const auto& option : parsed.options) {
      if (option.string_key == name) continue;
      kept.insert(kept.end(), option.original_tokens.begin(), option.original_tokens.end());
    }
    return winhost::JoinCommandLine(kept);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to parse parameters. error={}", error.what());
    return params;
  }
}

std::optional<std::string> Cmd::GetRefusedOption() const {
  LOG_DEBUG("");
  // variables_map is ordered by name, so when several options are refused the alphabetically first
  // one is returned.
  for (const auto& [name, value] : variables_) {
    // Flags and the install folder hold other types, so the pointer form of any_cast yields null
    // for them instead of throwing.
    const auto* text = boost::any_cast<NarrowText>(&value.value());
    if (text && text->refused) return name;
  }
  return std::nullopt;
}

std::optional<std::string> Cmd::GetParseError() const {
  LOG_DEBUG("");
  return parse_error_;
}

std::optional<std::string> Cmd::GetDeployPlatform() const {
  LOG_DEBUG("");
  return TextOf(variables_, "deploy-platform");
}

std::optional<std::string> Cmd::GetVersion() const {
  LOG_DEBUG("");
  return TextOf(variables_, "version");
}

bool Cmd::IsUninstall() const {
  LOG_DEBUG("");
  return variables_.count("uninstall") > 0;
}

bool Cmd::IsModify() const {
  LOG_DEBUG("");
  return variables_.count("modify") > 0;
}

bool Cmd::IsMinimized() const {
  LOG_DEBUG("");
  return variables_.count("minimized") > 0;
}

bool Cmd::IsSilentMode() const {
  LOG_DEBUG("");
  return variables_.count("silent") > 0;
}

// "repair" is never declared, so it is never stored.
bool Cmd::IsRepair() const {
  LOG_DEBUG("");
  return variables_.count("repair") > 0;
}

bool Cmd::IsMigrate() const {
  LOG_DEBUG("");
  return variables_.count("migrate") > 0;
}

bool Cmd::IsLaunchDesktopAfterInstall() const {
  LOG_DEBUG("");
  return variables_.count("launch-desktop-after-install") > 0;
}

bool Cmd::IsStartScanAfterDesktopLaunch() const {
  LOG_DEBUG("");
  return variables_.count("start-scan-after-desktop-launch") > 0;
}

std::optional<std::wstring> Cmd::GetInstallDir() const {
  LOG_DEBUG("");
  const auto found = variables_.find("install-dir");
  if (found == variables_.end()) return std::nullopt;
  // Not a NarrowText: a folder that has no UTF-8 form is still returned as given.
  return found->second.as<std::wstring>();
}

bool Cmd::IsSkipUninstallPage() const {
  LOG_DEBUG("");
  return variables_.count("skip-uninstall-page") > 0;
}

std::optional<std::string> Cmd::GetUninstallLink() const {
  LOG_DEBUG("");
  return TextOf(variables_, "uninstall-link");
}

bool Cmd::IsRemoveVarnGw() const {
  LOG_DEBUG("");
  return variables_.count("remove-varn-gw") > 0;
}

bool Cmd::IsRemoveVarnSwp() const {
  LOG_DEBUG("");
  return variables_.count("remove-varn-swp") > 0;
}

std::optional<std::string> Cmd::GetDesktopInitialWindowState() const {
  LOG_DEBUG("");
  return TextOf(variables_, "desktop-initial-window-state");
}

std::optional<std::string> Cmd::GetPartnerParams() const {
  LOG_DEBUG("");
  return TextOf(variables_, "partner-params");
}

std::optional<std::string> Cmd::GetUpdateServiceInfo() const {
  LOG_DEBUG("");
  return TextOf(variables_, "update-service-info");
}

std::optional<std::string> Cmd::GetInstallId() const {
  LOG_DEBUG("");
  return TextOf(variables_, "install-id");
}

std::optional<std::string> Cmd::GetSelfUpdateOffer() const {
  LOG_DEBUG("");
  return TextOf(variables_, "self-update-offer");
}

}  // namespace InstallerKernel
