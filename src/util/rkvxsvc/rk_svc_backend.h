// Where records go. This interim back end writes text records to standard
// error: FATAL, ERROR and WARNING messages, and the traces of a component
// whose SVC_<COMPONENT>_DBG holds a plain digit (its debug level). Every
// call runs under rk_svc_g_mutex.
#ifndef RK_SVC_BACKEND_H
#define RK_SVC_BACKEND_H

#include "util/rkvxsvc/rk_svc.h"

#include <string>

// One record, gathered by the message and trace calls.
struct rk_svc_record {
    rk_svc_handle handle;
    const char *file;    // base name for messages, "?" for traces
    int line;
    uint32_t subcomp;
    uint32_t attributes; // for traces the asked level
    uint32_t msgid;      // 0 for traces
    const char *text;    // the formatted body
};

// The text of a message id: the list of message tables, else the compiled
// table of the id's component (until service start-up defines the tables),
// else "Unknown message number 0x%8.8lx".
std::string rk_svc_backend_text(uint32_t msgid);
// Sets up the component's levels and debug routes; 0 on failure.
int rk_svc_backend_fillin(rk_svc_handle handle);
// Closes the component's debug routes.
void rk_svc_backend_close(rk_svc_handle handle);
// Closes the routes of the severities.
void rk_svc_backend_close_severities(void);
// Writes a message to its severity's routes.
void rk_svc_backend_message(const rk_svc_record *record);
// Writes a record to the component's debug routes.
void rk_svc_backend_debug(const rk_svc_record *record);
// Writes the text record to standard error (the stderr-copy flag).
void rk_svc_backend_stderr(const rk_svc_record *record);

#endif
