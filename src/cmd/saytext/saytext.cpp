// saytext: prints one catalogued message, chosen by its symbolic name, with
// up to four string inserts. Exit codes: 1 for the usage, 2 when the text
// does not fit the inserts (KLVDT3020E), else 0 (also for an unknown name,
// which prints nothing).
#include "cmd/common/svxtSvc.h"
#include "cmd/saytext/svxtsSay.h"

int main(int argc, char **argv)
{
    svxtStartSvc();
    if (argc < 2) {
        SVXT_SAY(RK_VXT_SAYTEXT, KLVDT3019E);
        svxtStopSvc();
        return 1;
    }
    const int exitCode = svxtsSay(argv[1], argc - 2, argv + 2);
    svxtStopSvc();
    return exitCode;
}
