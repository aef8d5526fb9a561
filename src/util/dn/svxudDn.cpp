// The parsed DN tree and its release.
#include "util/dn/svxud.h"

#include "util/dn/svxudTree.h"

#include <cstdlib>

namespace {

// Frees only the type and value strings and leaves the pair struct itself; svxudFreePair frees
// that struct as well.
void destroyPair(void *element)
{
    SvxudPair *pair = static_cast<SvxudPair *>(element);
    free(pair->type);
    free(pair->value);
}

void destroyRdn(void *element)
{
    SvxuList *rdn = static_cast<SvxuList *>(element);
    rdn->listDestroyAll(rdn, 1, destroyPair);
    free(rdn);
}

} // namespace

void svxudFreePair(SvxudPair *pair)
{
    if (pair == nullptr)
        return;
    destroyPair(pair);
    free(pair);
}

void svxudFreeRdn(SvxuList *rdn)
{
    if (rdn != nullptr)
        destroyRdn(rdn);
}

// Setting *dn to null makes a second call do nothing, so the parser's destructor can call this
// safely after release has taken the tree.
extern "C" void svxudDestroyDN(SvxudDn **dn)
{
    if (dn == nullptr || *dn == nullptr)
        return;
    (*dn)->listDestroyAll(*dn, 0, destroyRdn);
    free(*dn);
    *dn = nullptr;
}

// Counts the code points before the zero terminator; s must not be null.
extern "C" uint32_t svxudStrlen(const uint32_t *s)
{
    uint32_t n = 0;
    while (s[n] != 0)
        n++;
    return n;
}
