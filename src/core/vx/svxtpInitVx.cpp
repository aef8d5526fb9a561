// Binds the calls of the directly linked queuing library into the table.
#include "core/vx/svxom.h"

extern "C" int svxtpInitVx(void)
{
    _DL_VXCONN = VXCONN;
    _DL_VXCMIT = VXCMIT;
    _DL_VXBACK = VXBACK;
    _DL_VXPUT = VXPUT;
    _DL_VXOPEN = VXOPEN;
    _DL_VXPUT1 = VXPUT1;
    _DL_VXGET = VXGET;
    _DL_VXINQ = VXINQ;
    _DL_VXCLOSE = VXCLOSE;
    _DL_VXDISC = VXDISC;
    return 0;
}
