// A program that writes a NOTICE message and a level-9 trace of vxm through
// the routing its environment gives, after setting the message routing of
// its first argument and the debug routing of its second ("-" for none). It
// first says on standard output whether it runs under secure execution.
#include "util/rkvxsvc/rk_svc.h"

#include <sys/auxv.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    printf("secure %d\n", getauxval(AT_SECURE) != 0 ? 1 : 0);
    fflush(stdout);
    rk_svc_init(0, nullptr);
    uint32_t status = 0;
    if (argc > 1 && strcmp(argv[1], "-") != 0)
        rk_svc_routing(argv[1], &status);
    if (argc > 2 && strcmp(argv[2], "-") != 0 && status == 0)
        rk_svc_debug_routing(argv[2], &status);
    if (status != 0)
        return 4;
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXPUT, RK_SVC_NOTICE, KLVDM1400E, 1);
    RK_TRACE(vxm_svc_handle, RK_VXM_VXPUT, 9, "\ntraced\n");
    return 0;
}
