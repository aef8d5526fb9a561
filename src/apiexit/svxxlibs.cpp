// The queuing libraries this build of the exit loads: the threaded build
// loads the threaded variants.
#include "apiexit/svxx.h"

#ifdef SVXX_THREADED
#define SVXX_SUFFIX "_r.so"
#else
#define SVXX_SUFFIX ".so"
#endif

extern "C" const char svxxVxmLibrary[] = SVXX_VXM_LIBDIR "/libvxm" SVXX_SUFFIX;
extern "C" const char svxxVxmZfLibrary[] = SVXX_VXM_LIBDIR "/libvxmzf" SVXX_SUFFIX;
