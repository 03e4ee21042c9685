// seed-machine: puts the product of an earlier setup run on the host root that $WINHOST_ROOT
// names, as the scenario builders make it, so that a person can watch the next run by hand.
//   seed-machine installed-product VERSION   (an installed version, its application closed)
#include <exception>
#include <iostream>
#include <string>

#include "scenarios/machine-builders.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "installed-product") {
    std::cerr << "usage: seed-machine installed-product VERSION\n";
    return 2;
  }
  try {
    const auto installation = Scenarios::SeedInstalledProduct({.version = argv[2], .launch_app = false});
    std::cout << "installed " << argv[2] << " in " << installation.version_dir.string() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "seed-machine: " << e.what() << "\n";
    return 1;
  }
}
