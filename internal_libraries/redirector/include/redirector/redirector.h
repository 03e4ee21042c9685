#pragma once
// Opens one of the maker's pages through its redirect page, which names the wanted page as the
// custom value and carries the partner parameters, in the signed-in user's browser (never as the
// elevated setup program).
#include <functional>
#include <map>
#include <string>

class Redirector {
 public:
  using Params = std::map<std::wstring, std::wstring>;
  // Gets the quoted address and the parameters; true when it took care of the address itself.
  using OpenHandler = std::function<bool(const std::wstring& url, const Params& params)>;

  Redirector(std::wstring base_url, OpenHandler handler);

  // "<base>?customValue=<custom>" then "&<key>=<value>" per pair in key order, each part
  // percent-encoded as UTF-8 so that outside values cannot add, replace or cut parameters.
  static std::wstring MakeUrl(const std::wstring& base_url, const std::wstring& custom_value, const Params& params);

  // Offers the quoted address to the handler, else opens it as the desktop user. Throws
  // std::bad_function_call without a handler; the shell's own result is not examined.
  void Redirect(const std::wstring& custom_value, const Params& params) const;

 private:
  std::wstring base_url_;
  OpenHandler handler_;
};
