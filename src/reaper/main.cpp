// torvane-reaper: the reaper of one run (see reaper.hpp). Started by the app
// only, with its socket as descriptor 3; it takes no arguments.
#include "reaper/protocol.hpp"
#include "reaper/reaper.hpp"

int main() { return torvane::reaper::serve(torvane::reaper::kControlFd); }
