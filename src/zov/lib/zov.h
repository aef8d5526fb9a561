/* The text services: the one header of the zov_ library. */
#ifndef ZOV_H
#define ZOV_H

#include "zov/lib/zov_cs.h"

#endif
