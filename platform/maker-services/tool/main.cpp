// maker-services: runs the stand-in of the maker's web services until SIGINT or SIGTERM.
// Prints "port=<port>" and "ca=<file>" once it listens.
#include <signal.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "maker-services/maker-options.h"
#include "maker-services/server.h"

namespace {

// Exit code 2 marks bad arguments. Code 1 is used for failures while running.
int Usage() {
  std::cerr << "usage: maker-services [--host NAME]... [--state-dir DIR] [--register]\n"
               "         [--downloads-origin URL] [--version VERSION]\n"
               "         [--application-archive FILE] [--setup-program FILE]\n"
               "Without --host it answers for every maker host of the product.\n"
               "--register routes the host names to this server in $WINHOST_ROOT and trusts its CA.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  MakerServices::Options options = MakerServices::MakerOptions();
  bool custom_hosts = false;
  std::optional<std::string> downloads_origin;
  bool register_with_host = false;
  std::string version, application_archive, setup_program;
  std::vector<std::string> words(argv + 1, argv + argc);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto& word = words[i];
    // An option given as the last word without its value falls through to Usage.
    bool has_value = i + 1 < words.size();
    if (word == "--register") {
      register_with_host = true;
    } else if (word == "--host" && has_value) {
      // The first --host drops the default hosts, and later ones add to the list.
      if (!custom_hosts) options.hosts.clear();
      custom_hosts = true;
      options.hosts.push_back(words[++i]);
    } else if (word == "--state-dir" && has_value) {
      options.state_dir = words[++i];
    } else if (word == "--downloads-origin" && has_value) {
      downloads_origin = words[++i];
    } else if (word == "--version" && has_value) {
      version = words[++i];
    } else if (word == "--application-archive" && has_value) {
      application_archive = words[++i];
    } else if (word == "--setup-program" && has_value) {
      setup_program = words[++i];
    } else {
      return Usage();
    }
  }
  if (downloads_origin || custom_hosts) options.downloads_origin = downloads_origin.value_or("");
  try {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking the signals before the server starts its threads keeps them pending for sigwait,
    // instead of ending the process or landing on a server thread.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask

    MakerServices::Server server(options);
    if (!version.empty()) server.SetUpdateVersion(version);
    // Replaces any build-made file. A missing file throws, which ends the tool with code 1.
    if (!application_archive.empty()) server.ServeFile("application.zip", application_archive);
    if (!setup_program.empty()) server.ServeFile("installer.exe", setup_program);
    if (register_with_host) server.RegisterWithHost();
    // std::endl flushes, so a parent reading a pipe sees both lines at once.
    std::cout << "port=" << server.port() << "\nca=" << server.ca_file().string() << std::endl;

    int received = 0;
    // Returning from main destroys the server, which stops it and joins its thread.
    sigwait(&signals, &received);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "maker-services: " << e.what() << "\n";
    return 1;
  }
}
