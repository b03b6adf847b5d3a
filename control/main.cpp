#include <cstdio>
#include <string>

#include "control/run_loop.h"
#include "platform/window_facility.h"

int main()
{
    const std::string failure = runEpisodes();
    closeFacility();
    std::fprintf(stderr, "toruslife: %s\n", failure.c_str());
    return 1;
}
