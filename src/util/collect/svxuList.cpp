// SvxuList: the generic doubly linked list, operations reached through the
// object's own slots.
#include "util/collect/svxuList.h"

#include <cstdlib>

namespace {

// calloc leaves next and prev null, so callers only link the neighbours they have. Null is
// returned when there is no memory.
SvxuListNode *newNode(void *element)
{
    SvxuListNode *node = static_cast<SvxuListNode *>(calloc(1, sizeof(SvxuListNode)));
    if (node != nullptr)
        node->element = element;
    return node;
}

uint32_t listGetSize(SvxuList *list)
{
    return list->count;
}

// Returns the new node, or null without memory; in that case the list, its count included, is
// unchanged.
SvxuListNode *listPushBack(SvxuList *list, void *element)
{
    SvxuListNode *node = newNode(element);
    if (node == nullptr)
        return nullptr;
    // An empty list has a null tail, so the new node becomes the head as well and both ends point
    // to it.
    node->prev = list->tail;
    if (list->tail != nullptr)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    list->count++;
    return node;
}

SvxuListNode *listPushFront(SvxuList *list, void *element)
{
    SvxuListNode *node = newNode(element);
    if (node == nullptr)
        return nullptr;
    node->next = list->head;
    if (list->head != nullptr)
        list->head->prev = node;
    else
        list->tail = node;
    list->head = node;
    list->count++;
    return node;
}

// node must belong to this list. When it is the tail, the work is handed to push back so that tail
// is moved; otherwise node->next is not null and can be relinked directly.
SvxuListNode *listAddAfter(SvxuList *list, SvxuListNode *node, void *element)
{
    if (node == list->tail)
        return list->listPushBack(list, element);
    SvxuListNode *added = newNode(element);
    if (added == nullptr)
        return nullptr;
    added->next = node->next;
    added->prev = node;
    node->next->prev = added;
    node->next = added;
    list->count++;
    return added;
}

// The mirror of listAddAfter: inserting before the head goes through push front so head moves, and
// any other node has a prev to relink.
SvxuListNode *listAddBefore(SvxuList *list, SvxuListNode *node, void *element)
{
    if (node == list->head)
        return list->listPushFront(list, element);
    SvxuListNode *added = newNode(element);
    if (added == nullptr)
        return nullptr;
    added->prev = node->prev;
    added->next = node;
    node->prev->next = added;
    node->prev = added;
    list->count++;
    return added;
}

// Popping an empty list does nothing. Only the node is freed; the element pointer stays with its
// owner.
void listPopFront(SvxuList *list)
{
    SvxuListNode *old = list->head;
    if (old == nullptr)
        return;
    list->head = old->next;
    if (list->head != nullptr)
        list->head->prev = nullptr;
    else
        list->tail = nullptr;
    free(old);
    list->count--;
}

void listPopBack(SvxuList *list)
{
    SvxuListNode *old = list->tail;
    if (old == nullptr)
        return;
    list->tail = old->prev;
    if (list->tail != nullptr)
        list->tail->next = nullptr;
    else
        list->head = nullptr;
    free(old);
    list->count--;
}

// node must belong to the list. The tail test comes first, so a one-node list goes to listPopBack,
// which clears head as well as tail. Middle nodes have both neighbours, and the element is not
// freed.
void listRemove(SvxuList *list, SvxuListNode *node)
{
    if (node == list->tail) {
        list->listPopBack(list);
    } else if (node == list->head) {
        list->listPopFront(list);
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        free(node);
        list->count--;
    }
}

// Per node, the callback sees the element before it is freed, then the element is freed only when
// freeElements is non-zero, which requires it to come from malloc. The list struct itself
// survives, empty, for reuse or free().
void listDestroyAll(SvxuList *list, int freeElements, SvxuListFunc callback)
{
    SvxuListNode *node = list->head;
    while (node != nullptr) {
        SvxuListNode *next = node->next;
        if (callback != nullptr)
            callback(node->element);
        if (freeElements)
            free(node->element);
        free(node);
        node = next;
    }
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
}

// Frees only the nodes; elements stay with their owners.
void listRemoveAll(SvxuList *list)
{
    list->listDestroyAll(list, 0, nullptr);
}

// The find, visit and count families share one walk each; the adaptors
// bind the caller's function and argument.
template <typename Test>
SvxuListNode *findFirst(SvxuList *list, Test test)
{
    // Walks from the head and stops at the first element the test accepts, so with duplicates the
    // node nearest the head is returned.
    for (SvxuListNode *node = list->head; node != nullptr; node = node->next)
        if (test(node->element))
            return node;
    return nullptr;
}

template <typename Test>
uint32_t countAll(SvxuList *list, Test test)
{
    uint32_t n = 0;
    for (SvxuListNode *node = list->head; node != nullptr; node = node->next)
        if (test(node->element))
            n++;
    return n;
}

template <typename Visit>
void visitAll(SvxuList *list, Visit visit)
{
    for (SvxuListNode *node = list->head; node != nullptr; node = node->next)
        visit(node->element);
}

// A null predicate means no match rather than a crash. The visit and count adaptors treat a null
// function the same way, doing nothing or returning 0.
SvxuListNode *listFindIf(SvxuList *list, SvxuListPred pred)
{
    if (pred == nullptr)
        return nullptr;
    return findFirst(list, [pred](void *e) { return pred(e) != 0; });
}

SvxuListNode *listFindIf2(SvxuList *list, SvxuListPred2 pred, void *arg)
{
    if (pred == nullptr)
        return nullptr;
    return findFirst(list, [pred, arg](void *e) { return pred(e, arg) != 0; });
}

SvxuListNode *listFindIf2Const(SvxuList *list, SvxuListPred2Const pred, const void *arg)
{
    if (pred == nullptr)
        return nullptr;
    return findFirst(list, [pred, arg](void *e) { return pred(e, arg) != 0; });
}

// Matches by pointer identity, not by content; listRemove can then take the returned node.
SvxuListNode *listFindNode(SvxuList *list, const void *element)
{
    return findFirst(list, [element](void *e) { return e == element; });
}

void listForEach(SvxuList *list, SvxuListFunc func)
{
    if (func != nullptr)
        visitAll(list, func);
}

void listForEach2(SvxuList *list, SvxuListFunc2 func, void *arg)
{
    if (func != nullptr)
        visitAll(list, [func, arg](void *e) { func(e, arg); });
}

void listForEach2Const(SvxuList *list, SvxuListFunc2Const func, const void *arg)
{
    if (func != nullptr)
        visitAll(list, [func, arg](void *e) { func(e, arg); });
}

uint32_t listCountIf(SvxuList *list, SvxuListPred pred)
{
    if (pred == nullptr)
        return 0;
    return countAll(list, [pred](void *e) { return pred(e) != 0; });
}

uint32_t listCountIf2(SvxuList *list, SvxuListPred2 pred, void *arg)
{
    if (pred == nullptr)
        return 0;
    return countAll(list, [pred, arg](void *e) { return pred(e, arg) != 0; });
}

uint32_t listCountIf2Const(SvxuList *list, SvxuListPred2Const pred, const void *arg)
{
    if (pred == nullptr)
        return 0;
    return countAll(list, [pred, arg](void *e) { return pred(e, arg) != 0; });
}

} // namespace

// calloc gives count 0 and null head and tail, which is the empty state every operation expects.
// Each slot is then pointed at the matching function above.
extern "C" SvxuList *SvxuListCreate(void)
{
    SvxuList *list = static_cast<SvxuList *>(calloc(1, sizeof(SvxuList)));
    if (list == nullptr)
        return nullptr;
    list->listGetSize = listGetSize;
    list->listPushBack = listPushBack;
    list->listPushFront = listPushFront;
    list->listAddAfter = listAddAfter;
    list->listAddBefore = listAddBefore;
    list->listPopFront = listPopFront;
    list->listPopBack = listPopBack;
    list->listRemove = listRemove;
    list->listDestroyAll = listDestroyAll;
    list->listRemoveAll = listRemoveAll;
    list->listFindIf = listFindIf;
    list->listFindIf2 = listFindIf2;
    list->listFindIf2Const = listFindIf2Const;
    list->listFindNode = listFindNode;
    list->listForEach = listForEach;
    list->listForEach2 = listForEach2;
    list->listForEach2Const = listForEach2Const;
    list->listCountIf = listCountIf;
    list->listCountIf2 = listCountIf2;
    list->listCountIf2Const = listCountIf2Const;
    return list;
}
