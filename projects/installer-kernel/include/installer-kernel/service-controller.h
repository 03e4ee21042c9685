#pragma once
// Stops the MSI-based predecessor's service "Gearwise Service" through the predecessor's own
// controller program, "service-controller.exe --stop-service".
namespace InstallerKernel::ServiceController {

// Waits, one second at a time and at most 100 times, until the service is no longer active,
// running the controller programs until one round of them has been started. Never throws.
void Stop();

// Runs the predecessor's controller program (in its install folder) and waits for it. False when
// the predecessor could not be looked up.
bool StopViaRpc();

}  // namespace InstallerKernel::ServiceController
