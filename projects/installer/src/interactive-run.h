#pragma once
// The run with the main window and the pages.

// The exit code of the interactive run.
int StartWithUi();
