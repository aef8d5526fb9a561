// A program that starts the serviceability layer with the data directory
// of its first argument and its own process name, writes two ERROR
// messages and ends normally: what a user's program does.
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rkvx_startup.h"
#include "util/sys/svxusys.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    char name[1024];
    uint32_t length = sizeof name;
    if (svxuGetProcName(name, &length) != 0)
        return 3;
    uint32_t status = 0;
    rkvx_svc_initialize(argv[1], "config/routing", name, 1, &status);
    if (status != 0)
        return 4;
    RK_MESSAGE(vxm_svc_handle, RK_VXM_GENERAL, KLVDM1203E, 1);
    RK_MESSAGE(vxm_svc_handle, RK_VXM_GENERAL, KLVDM1203E, 2);
    rkvx_svc_cleanup(&status);
    return 0;
}
