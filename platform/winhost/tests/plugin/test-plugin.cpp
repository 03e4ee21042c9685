// A library the loading tests load at run time: one exported entry.
extern "C" int WinhostTestEntry() { return 42; }
