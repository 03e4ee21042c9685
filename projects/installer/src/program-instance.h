#pragma once
// The instance handle the program entry received; the window code loads its icon from it.
#include "winhost/types.h"

winhost::HMODULE GetProgramInstance();
void SetProgramInstance(winhost::HMODULE instance);
