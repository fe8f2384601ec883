// The program's entry point.
#include "desktop.hpp"

int main() { torvane::desktop::run(); }
