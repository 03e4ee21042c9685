#pragma once
// Opens one of the maker's pages through the redirect endpoint, with the current language added
// to the parameters. The endpoint's host is chosen once, when the wrapper is built.
#include <memory>
#include <string>

#include "redirector/redirector.h"

namespace RedirectorWrapper {

class Kernel {
 public:
  // `tracking` gets the quoted address and the parameters before the address is opened.
  explicit Kernel(Redirector::OpenHandler tracking);

  // Sets "lang" to the current language's short code (replacing any given one) and redirects.
  void RedirectTo(const std::wstring& custom_value, const Redirector::Params& params);

 private:
  std::unique_ptr<Redirector> redirector_;
};

// "<redirect host>/redirect/custom/qmk-gearwise": the staging host in development mode.
std::wstring GetRedirectBaseUrl();

}  // namespace RedirectorWrapper
