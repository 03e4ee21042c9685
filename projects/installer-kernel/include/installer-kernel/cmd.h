#pragma once
// The run's parsed command line: the process's options, completed by the "COMMAND" resource.
#include <boost/program_options/variables_map.hpp>

#include <optional>
#include <string>

namespace InstallerKernel {

// Read-only answers, one per option; text values are UTF-8. A command line that failed to parse
// answers as if no option had been given.
struct ICmd {
  virtual ~ICmd() = default;
  virtual std::optional<std::string> GetDeployPlatform() const = 0;
  virtual std::optional<std::string> GetVersion() const = 0;
  virtual bool IsUninstall() const = 0;
  virtual bool IsModify() const = 0;
  virtual bool IsMinimized() const = 0;
  virtual bool IsSilentMode() const = 0;
  virtual bool IsRepair() const = 0;
  virtual bool IsMigrate() const = 0;
  virtual bool IsLaunchDesktopAfterInstall() const = 0;
  virtual bool IsStartScanAfterDesktopLaunch() const = 0;
  virtual std::optional<std::wstring> GetInstallDir() const = 0;
  virtual bool IsSkipUninstallPage() const = 0;
  virtual std::optional<std::string> GetUninstallLink() const = 0;
  virtual bool IsRemoveVarnGw() const = 0;
  virtual bool IsRemoveVarnSwp() const = 0;
  virtual std::optional<std::string> GetDesktopInitialWindowState() const = 0;
  virtual std::optional<std::string> GetPartnerParams() const = 0;
  virtual std::optional<std::string> GetUpdateServiceInfo() const = 0;
  // The process's arguments without the program path, quoted so that splitting the text by the
  // Windows rule gives them back unchanged (the relaunched copy and the new setup program get it).
  virtual std::wstring GetParams() const = 0;
  virtual std::optional<std::string> GetInstallId() const = 0;
  // The offered version whose self-update started this program (the setup program it replaced
  // gives it); empty in a run nobody handed over to.
  virtual std::optional<std::string> GetSelfUpdateOffer() const = 0;
  // The name of a text option whose value has no UTF-8 form (the option then answers as absent);
  // empty when every value was taken as given.
  virtual std::optional<std::string> GetRefusedOption() const = 0;
  // Why the command line (the process's or the resource's) did not parse; empty when it did. A
  // line that did not parse answers as empty, so nothing it meant may be passed on as if known.
  virtual std::optional<std::string> GetParseError() const = 0;
};

class Cmd final : public ICmd {
 public:
  // Parses the process command line at once; never fails.
  Cmd();
  ~Cmd() override;

  std::optional<std::string> GetDeployPlatform() const override;
  std::optional<std::string> GetVersion() const override;
  bool IsUninstall() const override;
  bool IsModify() const override;
  bool IsMinimized() const override;
  bool IsSilentMode() const override;
  bool IsRepair() const override;
  bool IsMigrate() const override;
  bool IsLaunchDesktopAfterInstall() const override;
  bool IsStartScanAfterDesktopLaunch() const override;
  std::optional<std::wstring> GetInstallDir() const override;
  bool IsSkipUninstallPage() const override;
  std::optional<std::string> GetUninstallLink() const override;
  bool IsRemoveVarnGw() const override;
  bool IsRemoveVarnSwp() const override;
  std::optional<std::string> GetDesktopInitialWindowState() const override;
  std::optional<std::string> GetPartnerParams() const override;
  std::optional<std::string> GetUpdateServiceInfo() const override;
  std::wstring GetParams() const override;
  std::optional<std::string> GetInstallId() const override;
  std::optional<std::string> GetSelfUpdateOffer() const override;
  std::optional<std::string> GetRefusedOption() const override;
  std::optional<std::string> GetParseError() const override;

 private:
  // The options stored in the program's "COMMAND" resource; empty when there is none.
  std::wstring GetResourcesCmdLine() const;

  boost::program_options::variables_map variables_;
  std::optional<std::string> parse_error_;
};

// `params` (as GetParams gives them) without the option `name` in any form the parser accepts
// ("--name=v", "--name v", an unambiguous prefix of it). Text that does not parse is kept whole.
std::wstring RemoveOption(const std::wstring& params, const std::string& name);

}  // namespace InstallerKernel
