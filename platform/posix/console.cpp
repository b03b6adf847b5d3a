/*
 * Clears the terminal, and writes nothing when standard output is redirected.
 */
#include "platform/console.h"

#include <cstdio>
#include <unistd.h>

void clearConsole()
{
    if (isatty(STDOUT_FILENO)) {
        std::fputs("\033[H\033[2J", stdout);
        std::fflush(stdout);
    }
}
