// Starts and stops vtrtestresponder for a test. The responder listens on
// 127.0.0.1 only. The certificates' OCSP and CRL locations name the PKI's
// port (VTR_PKI_PORT): tests that start the responder there must hold the
// CTest RESOURCE_LOCK ventrel_responder; tests that give the responder's URL
// themselves (attribute OCSP_URL) start it with port 0 and run in parallel.
#ifndef VENTREL_TEST_RESPONDER_PROCESS_H
#define VENTREL_TEST_RESPONDER_PROCESS_H

#include "pki_env.h"

#include <string>
#include <sys/types.h>
#include <vector>

struct VtrResponder {
  pid_t pid = -1;
  int port = 0;  // the port it listens on
  std::string url() const;  // "http://127.0.0.1:<port>/"
};

// Runs VTR_PKI_RESPONDER --config VTR_PKI_RESPONDER_CONF with the extra
// arguments (switches; "--port", "0" for any free port) and waits until it
// listens. False when it does not start within 20 seconds.
bool vtrResponderStart(const VtrPkiEnv &env, const std::vector<std::string> &args, VtrResponder *out);

// Waits for the responder to end by itself (--max-requests, --max-seconds);
// returns its exit status, or -1 when it was killed or cannot be waited for.
int vtrResponderWait(VtrResponder *r);

// Ends a running responder (SIGTERM) and reaps it. Safe to call twice.
void vtrResponderStop(VtrResponder *r);

#endif
