// Descriptions of sub-components replaced by their catalogue texts.
#include "util/rkvxsvc/rk_svc.h"

#include "util/rkvxsvc/rk_msg.h"

extern "C" void rk_svc__translate(rk_svc_handle handle, uint32_t *status)
{
    *status = 0;
    if (handle == nullptr || handle->translated)
        return;
    handle->translated = 1;
    for (rk_svc_subcomp *row = handle->table; row->name != nullptr; row++) {
        if (row->desc_msgid == 0)
            continue;
        // A copy from the catalogue (process locale, every fallback), kept
        // for the life of the process.
        uint32_t found = 0;
        char *text = rk_msg_get_locale_cat_msg(row->desc_msgid, nullptr, nullptr, 4, &found);
        if (text != nullptr)
            row->description = text;
    }
}
