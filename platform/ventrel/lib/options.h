// Protect options, target information and PIDU information: records the
// caller reads and writes directly, registered so that releases recognise
// them.
#ifndef VENTREL_OPTIONS_H
#define VENTREL_OPTIONS_H

#include <string>

#include "objects.h"
#include "ventrel_idup.h"

// A PIDU with the storage its members point to after an unprotect; the
// caller holds &pub, whose reserved member points back here.
struct VtrPidu {
  idup_se_pidu_information pub;
  idup_se_protect_options options;
  gss_buffer_desc originator;
  std::string originatorText;
};

// The PIDU behind a caller's pointer, or null when it is not one of ours.
VtrPidu *vtrPiduFind(idup_se_pidu_information *pidu);

#endif
