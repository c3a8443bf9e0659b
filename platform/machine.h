// The machine identifier.
#pragma once

#include <string>

// The registry value MachineGuid of HKLM\SOFTWARE\Microsoft\Cryptography; "" on any failure.
std::string machineID();
