// Message ids: base-40 component codes and the technology name.
#include "util/rkvxsvc/rk_msg.h"

#include <cstdio>
#include <cstring>

namespace {

const char kAlphabet[] = RK_MSG_COMP_ALPHABET;
const uint32_t kRadix = 40;

char letterAt(uint32_t index)
{
    return index < kRadix ? kAlphabet[index] : '?';
}

} // namespace

extern "C" int32_t rk_msg__comp_code(const char *component)
{
    if (component == nullptr || strlen(component) != 3)
        return -1;
    int32_t code = 0;
    for (int i = 0; i < 3; i++) {
        const char *at = strchr(kAlphabet, component[i]);
        if (at == nullptr || component[i] == '\0')
            return -1;
        code = code * kRadix + static_cast<int32_t>(at - kAlphabet);
    }
    return code;
}

// A code of 64000 or more has a first digit of 40 or more, which is no
// letter of the alphabet: it is shown as '?'.
extern "C" void rk_msg__inq_comp(uint32_t id, char buffer[4])
{
    uint32_t code = RK_MSG_COMP(id);
    buffer[0] = letterAt(code / (kRadix * kRadix));
    buffer[1] = letterAt((code / kRadix) % kRadix);
    buffer[2] = letterAt(code % kRadix);
    buffer[3] = '\0';
}

extern "C" void rk_msg__inq_tech(uint32_t id, char buffer[4])
{
    static const char *const names[] = {"???", "dce", "dfs", "rk"};
    uint32_t tech = RK_MSG_TECH(id);
    strcpy(buffer, names[tech <= 3 ? tech : 0]);
}

extern "C" void rk_msg__cat_name(uint32_t id, char buffer[RK_MSG_CAT_NAME_SIZE])
{
    uint32_t tech = RK_MSG_TECH(id);
    if (tech == 4 || tech == 5) {
        snprintf(buffer, RK_MSG_CAT_NAME_SIZE, "dce%6.6lx.cat", static_cast<unsigned long>(id >> 14));
        return;
    }
    char techName[4];
    char comp[4];
    rk_msg__inq_tech(id, techName);
    rk_msg__inq_comp(id, comp);
    snprintf(buffer, RK_MSG_CAT_NAME_SIZE, "%s%s.cat", strcmp(techName, "dce") == 0 ? "rkb" : techName, comp);
}
