// The check of a message text against the inserts given to saytext.
#include "cmd/saytext/svxtsInsertCheck.h"

#include <cstring>

extern "C" int svxtsCheckInserts(const char *text, int inserts)
{
    int count = 0;
    bool plain = false;
    bool positional = false;
    // A '%' that is the last character ends the scan; the search resumes at p + 1, so in %% the
    // second sign is checked again.
    for (const char *p = strchr(text, '%'); p != nullptr && p[1] != '\0';
         p = strchr(p + 1, '%')) {
        if (p[1] == 's') {
            plain = true;
        } else if (p[1] >= '0' && p[1] <= '9' && p[2] == '$' && p[3] == 's') {
            int number = p[1] - '0';
            // Only one digit is read, and 0 falls below the valid range.
            if (number < 1 || number > inserts)
                return 0;
            positional = true;
        } else if (p[1] != '%') {
            return 0;
        }
        count++;
    }
    if (count > inserts || (plain && positional))
        return 0;
    // More than four inserts are accepted only when the text takes none.
    if (inserts > SVXTS_MAX_INSERTS && (plain || positional))
        return 0;
    return 1;
}
