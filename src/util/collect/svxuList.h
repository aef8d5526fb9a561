/* SvxuList: doubly linked list of caller-owned element pointers whose
 * operations are called through the object: list->listPushBack(list, e). */
#ifndef SVXU_LIST_H
#define SVXU_LIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One link per element; element is stored as given and is freed only by listDestroyAll with
   freeElements set. */
typedef struct SvxuListNode {
    void *element;
    struct SvxuListNode *next;
    struct SvxuListNode *prev;
} SvxuListNode;

typedef struct SvxuList SvxuList;

typedef int (*SvxuListPred)(void *element);
typedef int (*SvxuListPred2)(void *element, void *arg);
typedef int (*SvxuListPred2Const)(void *element, const void *arg);
typedef void (*SvxuListFunc)(void *element);
typedef void (*SvxuListFunc2)(void *element, void *arg);
typedef void (*SvxuListFunc2Const)(void *element, const void *arg);

/* Head and tail are both null exactly when count is 0. Operations are reached only through the
   slots, so a struct not made by SvxuListCreate has null slots and must not be used. */
struct SvxuList {
    /* Kept equal to the number of nodes by each push, add, pop and remove; listGetSize returns it. */
    uint32_t count;
    SvxuListNode *head;
    SvxuListNode *tail;
    uint32_t (*listGetSize)(SvxuList *list);
    SvxuListNode *(*listPushBack)(SvxuList *list, void *element);
    SvxuListNode *(*listPushFront)(SvxuList *list, void *element);
    /* The node argument must already be linked into this same list; neither function checks this. */
    SvxuListNode *(*listAddAfter)(SvxuList *list, SvxuListNode *node, void *element);
    SvxuListNode *(*listAddBefore)(SvxuList *list, SvxuListNode *node, void *element);
    void (*listPopFront)(SvxuList *list);
    void (*listPopBack)(SvxuList *list);
    void (*listRemove)(SvxuList *list, SvxuListNode *node);
    /* A non-null callback runs on each element before its node is freed; set freeElements only
       when elements came from malloc. */
    void (*listDestroyAll)(SvxuList *list, int freeElements, SvxuListFunc callback);
    void (*listRemoveAll)(SvxuList *list);
    SvxuListNode *(*listFindIf)(SvxuList *list, SvxuListPred pred);
    SvxuListNode *(*listFindIf2)(SvxuList *list, SvxuListPred2 pred, void *arg);
    SvxuListNode *(*listFindIf2Const)(SvxuList *list, SvxuListPred2Const pred, const void *arg);
    SvxuListNode *(*listFindNode)(SvxuList *list, const void *element);
    void (*listForEach)(SvxuList *list, SvxuListFunc func);
    void (*listForEach2)(SvxuList *list, SvxuListFunc2 func, void *arg);
    void (*listForEach2Const)(SvxuList *list, SvxuListFunc2Const func, const void *arg);
    uint32_t (*listCountIf)(SvxuList *list, SvxuListPred pred);
    uint32_t (*listCountIf2)(SvxuList *list, SvxuListPred2 pred, void *arg);
    uint32_t (*listCountIf2Const)(SvxuList *list, SvxuListPred2Const pred, const void *arg);
};

/* A new empty list with all operations filled in, or null without memory.
 * The owner empties it with listDestroyAll and frees it with free(). */
SvxuList *SvxuListCreate(void);

#ifdef __cplusplus
}
#endif

#endif
