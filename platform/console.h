// The text console the program was started from.
#pragma once

// Clears the console when standard output is a terminal, else writes
// nothing; once at start, and only in a window of the program's own.
void clearConsole();
