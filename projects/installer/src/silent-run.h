#pragma once
// The run without a window: Init, then the action it chose, turned into the exit code.

// 0 only when the action chosen by Init finished; 1 otherwise (also for UnsupportedOS,
// LatestVersion and an Init that recorded no action).
int StartWithoutUi();
