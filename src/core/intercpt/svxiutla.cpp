// The object list of a connection.
#include "core/intercpt/svxi.h"

#include <cstdlib>

extern "C" void svxiFreeObject(SvxiObject **ppObject)
{
    if (ppObject == nullptr || *ppObject == nullptr)
        return;
    free(*ppObject);
    *ppObject = nullptr;
}

extern "C" void svxiDeleteList(SvxiObjectNode **ppList)
{
    if (ppList == nullptr)
        return;
    while (*ppList != nullptr) {
        SvxiObjectNode *node = *ppList;
        *ppList = node->next;
        if (node->object != nullptr)
            svxopFreePolicy(&node->object->policy);
        svxiFreeObject(&node->object);
        free(node);
    }
}
