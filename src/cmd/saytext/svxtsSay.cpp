// saytext's work: the symbolic name looked up, the text checked against the
// inserts, the message printed and traced.
#include "cmd/saytext/svxtsSay.h"

#include "cmd/common/svxtSvc.h"
#include "cmd/saytext/svxtsInsertCheck.h"
#include "cmd/saytext/svxtsMsgArray.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const SvxtsMsgName *findName(const char *name)
{
    for (uint32_t i = 0; i < msgArrayLength; i++)
        if (msgArray[i].name != nullptr && strcmp(msgArray[i].name, name) == 0)
            return &msgArray[i];
    return nullptr;
}

// The trace of a printed message with its inserts, whose format is the
// message text behind "saytext: ".
void trace(const char *text, const char *const inserts[SVXTS_MAX_INSERTS])
{
    if (!RK_TRACE_ON(vxt_svc_handle, RK_VXT_HOOKSETUP, 4))
        return;
    char format[1024];
    snprintf(format, sizeof format, "saytext: %s", text);
    rk_svc__debug(vxt_svc_handle, RK_VXT_HOOKSETUP, 4, format, inserts[0], inserts[1],
                  inserts[2], inserts[3]);
}

// Prints the message; returns 0, or 1 when its text does not fit the
// inserts.
int say(uint32_t msgid, int count, char **given)
{
    char *text = rk_print__get_text(msgid);
    if (text == nullptr)
        return 0;
    if (!svxtsCheckInserts(text, count)) {
        free(text);
        return 1;
    }
    const char *inserts[SVXTS_MAX_INSERTS] = {};
    bool passed = count <= SVXTS_MAX_INSERTS;
    for (int i = 0; passed && i < count; i++)
        inserts[i] = given[i];
    rk_printf(msgid, inserts[0], inserts[1], inserts[2], inserts[3]);
    fputs("\n", stdout);
    if (passed && count > 0)
        trace(text, inserts);
    free(text);
    return 0;
}

} // namespace

int svxtsSay(const char *name, int count, char **inserts)
{
    const SvxtsMsgName *row = findName(name);
    if (row == nullptr || say(row->id, count, inserts) == 0)
        return 0;
    rk_printf(KLVDT3020E);
    return 2;
}
