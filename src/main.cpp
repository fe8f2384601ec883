// The program's entry point.
#include "lib/desktop.hpp"

int main() { torvane::desktop::run(); }
