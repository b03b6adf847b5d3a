// The text console the program was started from.
#pragma once

// Clears the console when standard output is a terminal; writes nothing
// otherwise. The program calls it once at start, and only when it runs in a
// window of its own.
void clearConsole();
