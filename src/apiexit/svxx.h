/* The API exit: its entry points, the exit functions it registers, and the
 * binding of the queuing calls. */
#ifndef SVXX_H
#define SVXX_H

#include <vx/vxc.h>
#include <vx/vxxc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Entry points of the library. */
void vxseinit(PVXAXP pExitParms, PVXAXC pExitContext, PVXLONG pCompCode, PVXLONG pReason);
void VXStart(void);
void svxxTerminate(void);
/* Closes the libraries the exit loaded. */
void svxxDoCleanup(void);

/* Exported by every copy of the exit, so that copies loaded from other
 * files see each other: 0 not started in this process, 1 starting, 2
 * started; and, unless 0, "stanza NAME (FILE)" of the copy. */
int svxxInstanceState(void);
const char *svxxInstanceName(void);
/* Starts this copy for the process, once: 0, or 2 with completion code 2,
 * reason 2183 and KLVDM1103E naming both stanzas while another copy has
 * started or is starting. */
int svxxStartOnce(const VXAXP *pExitParms, PVXLONG pCompCode, PVXLONG pReason);

/* One row of the registration table. */
typedef struct SvxxExitRow {
    VXLONG exitReason;
    VXLONG function;
    PVXFUNC entryPoint;
    unsigned char optional;
} SvxxExitRow;

#define SVXX_EXIT_COUNT 19
extern const SvxxExitRow SVXX_EXIT_LIST[SVXX_EXIT_COUNT];

/* The queuing library and exit-services library of this build. */
extern const char svxxVxmLibrary[];
extern const char svxxVxmZfLibrary[];

/* Binds the queuing calls for one initialisation: from the entry-point
 * block when Hconfig is one, else by loading the libraries once. Returns
 * the registration call, or null when the libraries are not loaded. */
VXXEP_FN *svxxBindVx(VXHCONFIG hconfig);

/* What the toolkit binding gets to reach the queue manager's value query:
 * the reserved pointer of an entry-point block; null for any other
 * configuration handle, whose layout is not known. */
void *svxxToolkitAnchor(VXHCONFIG hconfig);

/* The exit functions. */
VX_CONNX_EXIT svxxConnAfter;
VX_OPEN_EXIT svxxOpenBefore;
VX_OPEN_EXIT svxxOpenAfter;
VX_SUB_EXIT svxxSubBefore;
VX_SUB_EXIT svxxSubAfter;
VX_PUT_EXIT svxxPutBefore;
VX_PUT_EXIT svxxPutAfter;
VX_PUT1_EXIT svxxPut1Before;
VX_PUT1_EXIT svxxPut1After;
VX_GET_EXIT svxxGetBefore;
VX_GET_EXIT svxxGetAfter;
VX_GET_EXIT svxxGetAfterDataConv;
VX_CB_EXIT svxxCbBefore;
VX_CB_EXIT svxxCbAfter;
VX_CALLBACK_EXIT svxxCallbackBefore;
VX_CLOSE_EXIT svxxCloseBefore;
VX_CLOSE_EXIT svxxCloseAfter;
VX_DISC_EXIT svxxDiscAfter;

#ifdef __cplusplus
}
#endif

#endif
