# Unity builds: targets and files that compile alone because their file-local names (anonymous
# namespace helpers and constants) repeat those of other files of the same target.
set(GW_UNITY_OFF_TARGETS winhost-tool)
set(GW_UNITY_ALONE_FILES
  platform/winhost/src/file-io.cpp
  platform/winhost/src/libraries.cpp
  platform/winhost/src/process.cpp
  platform/winhost/src/registry.cpp
  platform/winhost/src/services.cpp
  platform/winhost/src/shell.cpp
  platform/winhost/src/shell-links.cpp
  platform/winhost/src/shell-windows.cpp
  platform/winhost/src/sid-lookup.cpp
  platform/winhost/src/tokens.cpp
  platform/winhost/src/winhttp.cpp
  internal_libraries/filesystem_helper/src/scan.cpp
  projects/installer-kernel/src/statistics.cpp
  projects/installer-kernel/tests/download-step-tests.cpp
  projects/installer-kernel/tests/extraction-step-tests.cpp
  projects/installer-kernel/tests/msi-based-gw-helper-tests.cpp
  projects/installer-kernel/tests/msi-based-gw-removal-tests.cpp
  projects/installer-kernel/tests/msi-removal-step-tests.cpp
  projects/modules_common/tests/web-partner-params-provider-tests.cpp
  tests/scenarios/application-started-after-kill-tests.cpp
  tests/scenarios/interrupted-install-tests.cpp
  tests/scenarios/interrupted-update-tests.cpp
  tests/scenarios/planted-links-tests.cpp
  tests/scenarios/uninstall-tests.cpp
  tests/scenarios/update-tests.cpp)
