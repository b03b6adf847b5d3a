// The text console the program was started from.
#pragma once

// Clears the console when standard output is a terminal; writes nothing otherwise.
void clearConsole();
