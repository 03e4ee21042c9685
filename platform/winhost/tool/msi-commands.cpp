#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "commands.h"
#include "winhost/msi.h"
#include "winhost/text.h"

namespace winhost::tool {
namespace {

constexpr const char* kMsiUsage =
    "msi add PRODUCT-CODE UPGRADE-CODE [NAME=VALUE ...]   (add or replace an installed product)\n"
    "       msi script PRODUCT-CODE JSON|@FILE   (its removal script, see winhost/msi.h)\n"
    "       msi list   (products, their properties and scripts, and the removals asked for)";

std::string ReadScript(const std::string& word) {
  if (word.empty() || word[0] != '@') return word;
  std::ifstream in(std::filesystem::path(word.substr(1)), std::ios::binary);
  Expect(in.good(), kMsiUsage);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void PrintProducts() {
  for (const auto& product : ListMsiProducts()) {
    std::cout << "  " << ToUtf8(product.product_code) << " upgrade " << ToUtf8(product.upgrade_code) << "\n";
    for (const auto& [name, value] : product.properties) std::cout << "    " << ToUtf8(name) << " = " << ToUtf8(value) << "\n";
    if (product.script != "{}") std::cout << "    removal script " << product.script << "\n";
  }
}

void PrintOperations() {
  for (const auto& operation : GetMsiOperations()) {
    std::cout << "  removal of " << ToUtf8(operation.product_code) << " [" << ToUtf8(operation.command_line)
              << "] -> " << operation.result << "\n";
  }
}

int Msi(const Arguments& words) {
  Expect(!words.empty(), kMsiUsage);
  if (words[0] == "list") {
    Expect(words.size() == 1, kMsiUsage);
    PrintProducts();
    PrintOperations();
    return 0;
  }
  if (words[0] == "script") {
    Expect(words.size() == 3, kMsiUsage);
    SetMsiRemovalScript(FromUtf8(words[1]), ReadScript(words[2]));
    return 0;
  }
  Expect(words[0] == "add" && words.size() >= 3, kMsiUsage);
  MsiProduct product{FromUtf8(words[1]), FromUtf8(words[2]), {}};
  for (size_t i = 3; i < words.size(); ++i) {
    auto equals = words[i].find('=');
    Expect(equals != std::string::npos && equals > 0, kMsiUsage);
    product.properties[FromUtf8(words[i].substr(0, equals))] = FromUtf8(words[i].substr(equals + 1));
  }
  AddMsiProduct(product);
  return 0;
}

const CommandGroup msi_commands({{"msi", kMsiUsage, Msi}});

const JsonSectionRegistration products_json("products", [] {
  nlohmann::json products = nlohmann::json::object();
  for (const auto& product : ListMsiProducts()) {
    nlohmann::json properties = nlohmann::json::object();
    for (const auto& [name, value] : product.properties) properties[ToUtf8(name)] = ToUtf8(value);
    products[ToUtf8(product.product_code)] = {{"upgrade_code", ToUtf8(product.upgrade_code)},
                                              {"properties", properties},
                                              {"removal_script", nlohmann::json::parse(product.script, nullptr, false)}};
  }
  return products;
});
const JsonSectionRegistration removals_json("product_removals", [] {
  nlohmann::json removals = nlohmann::json::array();
  for (const auto& operation : GetMsiOperations()) {
    removals.push_back({{"product_code", ToUtf8(operation.product_code)},
                        {"command_line", ToUtf8(operation.command_line)},
                        {"result", operation.result}});
  }
  return removals;
});

const ShowSectionRegistration msi_section(70, [] {
  if (ListMsiProducts().empty() && GetMsiOperations().empty()) return;
  std::cout << "== windows installer\n";
  PrintProducts();
  PrintOperations();
});

}  // namespace
}  // namespace winhost::tool
