// A stand-in queue manager of the test's own for the get side of the
// interceptor, in a process that holds alice's credentials, with the
// connection context and exit parameters a get step needs.
#ifndef PROTECTED_QM_H
#define PROTECTED_QM_H

#include <string.h>

#include "core/intercpt/svxi.h"
#include "intercpt_qm.h"
#include "protected_msg.h"

class ProtectedQm : public InterceptorQm {
protected:
    static void SetUpTestSuite()
    {
        InterceptorQm::SetUpTestSuite();
        ASSERT_TRUE(protected_msg::setUpCredentials());
    }
    // A clean context of this queue manager (CCSID 1208).
    void fillContext(ConnContext *context) const
    {
        memset(context, 0, sizeof *context);
        strcpy(context->qmgrName, qm.name().c_str());
        vxtest::set_field(context->dlqName, 48, "SYSTEM.DEAD.LETTER.QUEUE");
        context->qmgrCcsid = 1208;
        context->getGmo = VXGMO_DEFAULT;
    }
    // Exit parameters of this queue manager whose user area holds context.
    void fillExitParms(VXAXP *parms, ConnContext *context) const
    {
        memset(parms, 0, sizeof *parms);
        memcpy(parms->ExitUserArea, &context, sizeof context);
        vxtest::set_field(parms->QMgrName, 48, qm.name());
    }
};

#endif
