// qm.ini and vxclient.ini as the toolkit choice reads them: any text must
// give a value or none, never a crash or an over-read.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/idup/svxodBind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 1 << 20)
        return 0;
    void *copy = malloc(size);
    memcpy(copy, data, size);
    FILE *file = fmemopen(copy, size, "r");
    if (file != nullptr) {
        char *value = svxodGetValueFromIni(file, "SSL", "AltVentrel");
        if (value != nullptr && strlen(value) >= size)
            abort();
        free(value);
        fclose(file);
    }
    free(copy);
    return 0;
}
