/*
 * Hands the command line to the shared runner and returns its result as exit code.
 */
#include "HostSupport.h"

int main (int argc, char** argv)
{
    return vorl::host::runAllTests (argc, argv);
}
