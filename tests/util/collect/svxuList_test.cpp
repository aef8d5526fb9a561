// SvxuList: operations through the object, links and ownership.
#include "util/collect/svxuList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A list of small integers held as element pointers into `values`.
class ListTest : public ::testing::Test {
protected:
    // Each test gets a fresh list; the ASSERT stops the test before its body if SvxuListCreate
    // returns null, so no list method is ever called on a null object.
    void SetUp() override { list = SvxuListCreate(); ASSERT_NE(list, nullptr); }
    void TearDown() override
    {
        // The flag 0 and null callback are passed because every element in these tests points into
        // `values` or into a stack array, never into owned heap memory; the list object itself is
        // then released with free, apart from its nodes.
        list->listDestroyAll(list, 0, nullptr);
        free(list);
    }

    // Elements from head to tail, checking both directions' links and the count.
    std::vector<int> contents() const
    {
        // Walking from head, each node's prev must equal the node visited just before it, so a
        // broken back link fails even when the forward order is right.
        std::vector<int> forward;
        const SvxuListNode *prev = nullptr;
        for (const SvxuListNode *n = list->head; n != nullptr; prev = n, n = n->next) {
            EXPECT_EQ(n->prev, prev);
            forward.push_back(*static_cast<int *>(n->element));
        }
        // After the loop prev holds the last node visited, so tail must be that node; on an empty
        // list both are null.
        EXPECT_EQ(list->tail, prev);
        // The stored size must agree with the number of nodes actually linked from head.
        EXPECT_EQ(list->listGetSize(list), forward.size());
        std::vector<int> backward;
        // Inserting at the front while walking from tail rebuilds head-to-tail order, so the two
        // walks can be compared directly.
        for (const SvxuListNode *n = list->tail; n != nullptr; n = n->prev)
            backward.insert(backward.begin(), *static_cast<int *>(n->element));
        EXPECT_EQ(forward, backward);
        return forward;
    }

    // Nodes hold these addresses, so find operations compare pointers while checks read the
    // integer back by dereferencing.
    int *v(int i) { return &values[i]; }

    SvxuList *list = nullptr;
    // Each value equals its index, so v(i) points to the integer i.
    int values[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
};

int isEven(void *e) { return *static_cast<int *>(e) % 2 == 0; }
// Returns nonzero when the element is greater than the integer passed as the second argument.
int isAbove(void *e, void *limit) { return *static_cast<int *>(e) > *static_cast<int *>(limit); }
int isAboveConst(void *e, const void *limit)
{
    return *static_cast<int *>(e) > *static_cast<const int *>(limit);
}

// The visit callbacks get no context beyond their arguments, so they append to this shared vector;
// each test clears it first.
std::vector<int> visited;
void visit(void *e) { visited.push_back(*static_cast<int *>(e)); }
void visit2(void *e, void *add) { visited.push_back(*static_cast<int *>(e) + *static_cast<int *>(add)); }
void visit2Const(void *e, const void *add)
{
    visited.push_back(*static_cast<int *>(e) + *static_cast<const int *>(add));
}

TEST_F(ListTest, EmptyListAnswersNothing)
{
    int limit = 0;
    EXPECT_EQ(list->listGetSize(list), 0u);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, nullptr);
    EXPECT_EQ(list->listFindIf(list, isEven), nullptr);
    EXPECT_EQ(list->listFindIf2(list, isAbove, &limit), nullptr);
    EXPECT_EQ(list->listFindIf2Const(list, isAboveConst, &limit), nullptr);
    EXPECT_EQ(list->listFindNode(list, v(1)), nullptr);
    EXPECT_EQ(list->listCountIf(list, isEven), 0u);
    EXPECT_EQ(list->listCountIf2(list, isAbove, &limit), 0u);
    EXPECT_EQ(list->listCountIf2Const(list, isAboveConst, &limit), 0u);
    visited.clear();
    list->listForEach(list, visit);
    list->listForEach2(list, visit2, &limit);
    list->listForEach2Const(list, visit2Const, &limit);
    EXPECT_TRUE(visited.empty());
    // Popping either end of an empty list must leave head, tail and size untouched, which
    // contents() then checks.
    list->listPopFront(list);
    list->listPopBack(list);
    EXPECT_EQ(contents(), std::vector<int>{});
}

TEST_F(ListTest, InsertionsKeepTheLinks)
{
    // The returned node serves below as the anchor for listAddAfter and listAddBefore.
    SvxuListNode *three = list->listPushBack(list, v(3));
    EXPECT_EQ(list->head, three);
    EXPECT_EQ(list->tail, three);
    list->listPushFront(list, v(1));
    list->listPushBack(list, v(5));
    EXPECT_EQ(contents(), (std::vector<int>{1, 3, 5}));
    // Adding after and before the middle node turns [1,3,5] into [1,3,4,5] and then [1,2,3,4,5].
    list->listAddAfter(list, three, v(4));
    list->listAddBefore(list, three, v(2));
    EXPECT_EQ(contents(), (std::vector<int>{1, 2, 3, 4, 5}));
    // At the ends the add operations are the push operations.
    list->listAddAfter(list, list->tail, v(6));
    // This must also update head, which contents() checks through both walks.
    list->listAddBefore(list, list->head, v(0));
    EXPECT_EQ(contents(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(ListTest, AddOnAnEmptyListAcceptsNoNode)
{
    // With no anchor node, an empty list takes the element as its only node, becoming both head
    // and tail.
    list->listAddAfter(list, nullptr, v(1));
    EXPECT_EQ(contents(), std::vector<int>{1});
    list->listRemoveAll(list);
    list->listAddBefore(list, nullptr, v(2));
    EXPECT_EQ(contents(), std::vector<int>{2});
}

TEST_F(ListTest, RemovalsFromEveryPosition)
{
    // The cases remove the head by pop and by node, the tail by pop and by node, and a middle
    // node, so each relinking path is exercised.
    struct Case {
        int remove; // index of the node to remove, -1 pop front, -2 pop back
        std::vector<int> expected;
    } cases[] = {
        {-1, {1, 2, 3, 4}}, {-2, {0, 1, 2, 3}}, {0, {1, 2, 3, 4}},
        {4, {0, 1, 2, 3}},  {2, {0, 1, 3, 4}},
    };
    for (const Case &c : cases) {
        list->listRemoveAll(list);
        // The nodes returned by listPushBack are kept so listRemove can be given a particular
        // position.
        std::vector<SvxuListNode *> nodes;
        for (int i = 0; i < 5; i++)
            nodes.push_back(list->listPushBack(list, v(i)));
        if (c.remove == -1)
            list->listPopFront(list);
        else if (c.remove == -2)
            list->listPopBack(list);
        else
            list->listRemove(list, nodes[static_cast<size_t>(c.remove)]);
        // Streaming c.remove labels which case failed.
        EXPECT_EQ(contents(), c.expected) << c.remove;
    }
}

TEST_F(ListTest, RemovingTheOnlyNodeEmptiesTheList)
{
    // A single node is both head and tail, so removing it must null both ends.
    SvxuListNode *only = list->listPushBack(list, v(7));
    list->listRemove(list, only);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, nullptr);
    EXPECT_EQ(list->listGetSize(list), 0u);
}

TEST_F(ListTest, FindCountAndVisit)
{
    // The value 4 is pushed twice through the same pointer v(4).
    for (int i : {3, 4, 5, 6, 4})
        list->listPushBack(list, v(i));
    int limit = 4;
    // With limit 4, the first even element is 4 and the first element above the limit is 5.
    EXPECT_EQ(*static_cast<int *>(list->listFindIf(list, isEven)->element), 4);
    EXPECT_EQ(*static_cast<int *>(list->listFindIf2(list, isAbove, &limit)->element), 5);
    EXPECT_EQ(*static_cast<int *>(list->listFindIf2Const(list, isAboveConst, &limit)->element), 5);
    // A null predicate finds nothing and counts zero rather than being called.
    EXPECT_EQ(list->listFindIf(list, nullptr), nullptr);
    // Evens are 4, 6 and 4, giving 3; above 4 are 5 and 6, giving 2.
    EXPECT_EQ(list->listCountIf(list, isEven), 3u);
    EXPECT_EQ(list->listCountIf2(list, isAbove, &limit), 2u);
    EXPECT_EQ(list->listCountIf2Const(list, isAboveConst, &limit), 2u);
    EXPECT_EQ(list->listCountIf(list, nullptr), 0u);
    // The same pointer twice: the first node is found.
    EXPECT_EQ(list->listFindNode(list, v(4)), list->head->next);
    EXPECT_EQ(list->listFindNode(list, v(9)), nullptr);

    int add = 10;
    visited.clear();
    list->listForEach(list, visit);
    list->listForEach2(list, visit2, &add);
    list->listForEach2Const(list, visit2Const, &add);
    list->listForEach(list, nullptr);
    // The plain visit yields 3,4,5,6,4; each of the two context visits adds 10, giving
    // 13,14,15,16,14 twice; the null callback adds nothing.
    EXPECT_EQ(visited, (std::vector<int>{3, 4, 5, 6, 4, 13, 14, 15, 16, 14, 13, 14, 15, 16, 14}));
}

std::vector<std::string> destroyed;
// The element is copied into a std::string at callback time, so the record stays valid after the
// element's storage goes away.
void noteDestroyed(void *e) { destroyed.push_back(static_cast<const char *>(e)); }

TEST_F(ListTest, DestroyAllCallsBackInOrderAndFreesWhenAsked)
{
    // Stack arrays keep the elements readable in the callback and must not be freed, hence flag 0
    // below.
    char a[] = "a";
    char b[] = "b";
    list->listPushBack(list, a);
    list->listPushBack(list, b);
    destroyed.clear();
    list->listDestroyAll(list, 0, noteDestroyed);
    // The callback sees elements from head to tail.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list->listGetSize(list), 0u);
    // After destruction the list is empty but the object remains usable.
    EXPECT_EQ(list->head, nullptr);

    // Still usable; owned elements are freed (ASan reports a leak otherwise).
    list->listPushBack(list, malloc(16));
    list->listPushBack(list, malloc(16));
    list->listDestroyAll(list, 1, nullptr);
    // TearDown later runs listDestroyAll on this already empty list.
    EXPECT_EQ(contents(), std::vector<int>{});
}

} // namespace
