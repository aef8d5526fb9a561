// The service-table entry of the queue manager's value query: the one
// difference between the two builds of the library inside the engine.
#include "core/idup/svxodBind.h"

#ifdef SVXX_THREADED
extern "C" const int svxodValueQueryEntry = 15;
#else
extern "C" const int svxodValueQueryEntry = 13;
#endif
