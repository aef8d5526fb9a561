// Registration, the registry and the callbacks.
#include "util/rkvxsvc/rk_svc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Three one-row tables, each ended by a null row. Being distinct arrays, they let
// rk_svc__table_to_handle tell handles apart.
rk_svc_subcomp tableA[] = {{"a0", "A zero", 0, 0}, {nullptr, nullptr, 0, 0}};
rk_svc_subcomp tableB[] = {{"b0", "B zero", 0, 0}, {nullptr, nullptr, 0, 0}};
rk_svc_subcomp tableC[] = {{"c0", "C zero", 0, 0}, {nullptr, nullptr, 0, 0}};

// Linear search of the global map; -1 when the handle is not in it.
int indexOf(rk_svc_handle h)
{
    for (uint32_t i = 0; i < rk_svc_g_map_size; i++)
        if (rk_svc_g_map[i] == h)
            return static_cast<int>(i);
    return -1;
}

TEST(Registry, RegisterMakesAnOwnedHandle)
{
    // Preset to 99 so that the check shows register wrote 0.
    uint32_t status = 99;
    char name[] = "rga";
    rk_svc_handle h = rk_svc_register(tableA, name, &status);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(status, 0u);
    // Changing the caller's buffer after registering leaves h->name as "rga", so the handle holds
    // a copy of the name.
    name[0] = 'x';
    EXPECT_STREQ(h->name, "rga");
    EXPECT_EQ(h->table, tableA);
    EXPECT_EQ(h->allocated, 1);
    EXPECT_EQ(h->in_registry, 1);
    // A new handle is marked allocated and in the registry but not yet filled in; its levels are
    // set up on first use.
    EXPECT_EQ(h->filledin, 0);
    EXPECT_EQ(rk_svc__component_to_handle("rga"), h);
    EXPECT_EQ(rk_svc__table_to_handle(tableA), h);
    rk_svc_unregister(h, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(rk_svc__component_to_handle("rga"), nullptr);
}

// Three registrations take consecutive map slots. Removing the middle one shrinks the map by one
// and moves c down by one slot, while a keeps its slot.
TEST(Registry, UnregisteringTheMiddleKeepsTheOrderOfTheOthers)
{
    rk_svc_handle a = rk_svc_register(tableA, "rgb", nullptr);
    rk_svc_handle b = rk_svc_register(tableB, "rgc", nullptr);
    rk_svc_handle c = rk_svc_register(tableC, "rgd", nullptr);
    int first = indexOf(a);
    ASSERT_GE(first, 0);
    EXPECT_EQ(indexOf(b), first + 1);
    EXPECT_EQ(indexOf(c), first + 2);
    uint32_t size = rk_svc_g_map_size;
    rk_svc_unregister(b, nullptr);
    EXPECT_EQ(rk_svc_g_map_size, size - 1);
    EXPECT_EQ(indexOf(a), first);
    EXPECT_EQ(indexOf(c), first + 1);
    rk_svc_unregister(a, nullptr);
    rk_svc_unregister(c, nullptr);
}

// Both registrations of "rge" are entered, and lookup by name returns the earlier one until it is
// unregistered, then the later one.
TEST(Registry, DuplicateNamesGiveTwoHandlesAndLookupFindsTheFirst)
{
    rk_svc_handle first = rk_svc_register(tableA, "rge", nullptr);
    rk_svc_handle second = rk_svc_register(tableB, "rge", nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(rk_svc__component_to_handle("rge"), first);
    rk_svc_unregister(first, nullptr);
    EXPECT_EQ(rk_svc__component_to_handle("rge"), second);
    rk_svc_unregister(second, nullptr);
}

TEST(Registry, HandleOutsideTheRegistryIsStillFreed)
{
    // Built by hand as registration would, but never entered (ASan checks
    // that unregistration frees it).
    rk_svc_handle h = static_cast<rk_svc_handle>(calloc(1, sizeof(rk_svc_handle_s)));
    h->name = static_cast<char *>(malloc(4));
    // std::string::copy writes the three characters but no terminator, which the next line adds.
    std::string("rgf").copy(h->name, 4);
    h->name[3] = '\0';
    h->table = tableA;
    h->allocated = 1;
    uint32_t size = rk_svc_g_map_size;
    uint32_t status = 99;
    // Unregistering a handle that was never entered still reports 0 and leaves the map size as it
    // was.
    rk_svc_unregister(h, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(rk_svc_g_map_size, size);
}

TEST(Registry, AddToTableEntersAHandleOnce)
{
    // Zero-initialised, so allocated is 0. The name lives in a local array.
    rk_svc_handle_s h = {};
    char name[] = "rgg";
    h.name = name;
    h.table = tableA;
    uint32_t size = rk_svc_g_map_size;
    // Both calls return 1, but the second finds the handle already there and the map grows by only
    // one.
    EXPECT_EQ(rk_svc__add_to_table(&h, nullptr), 1);
    EXPECT_EQ(rk_svc__add_to_table(&h, nullptr), 1);
    EXPECT_EQ(rk_svc_g_map_size, size + 1);
    rk_svc_unregister(&h, nullptr); // not allocated: removed, not freed
    EXPECT_EQ(rk_svc_g_map_size, size);
}

struct Event {
    std::string kind;
    std::string component;
    rk_svc_subcomp *table;
};
// Kept at namespace scope because the callbacks are plain function pointers with no user data.
std::vector<Event> events;

void onRegister(const char *c, rk_svc_subcomp *t) { events.push_back({"register", c, t}); }
void onUnregister(const char *c, rk_svc_subcomp *t) { events.push_back({"unregister", c, t}); }
// onLevel and otherLevel both do nothing and differ only in address, which is what
// unregister_callbacks compares.
void onLevel(const char *, const char *, uint32_t, uint32_t) {}
void otherLevel(const char *, const char *, uint32_t, uint32_t) {}

TEST(Registry, CallbacksSeeRegistrationAndUnregistration)
{
    events.clear();
    uint32_t status = 99;
    rk_svc_register_callbacks(onRegister, onUnregister, onLevel, &status);
    ASSERT_EQ(status, 0u);
    uint32_t n = rk_svc_g_n_callbacks;

    rk_svc_handle h = rk_svc_register(tableB, "rgh", nullptr);
    rk_svc_unregister(h, nullptr);
    // One registration and one unregistration give exactly two events, each with the table passed
    // to register.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "register");
    EXPECT_EQ(events[0].component, "rgh");
    EXPECT_EQ(events[0].table, tableB);
    EXPECT_EQ(events[1].kind, "unregister");
    EXPECT_EQ(events[1].table, tableB);

    // A triple that differs in its third function is not removed.
    rk_svc_unregister_callbacks(onRegister, onUnregister, otherLevel, &status);
    // The non-matching triple gives RK_SVC_S_NO_CALLBACK and the callback count stays the same.
    EXPECT_EQ(status, RK_SVC_S_NO_CALLBACK);
    EXPECT_EQ(rk_svc_g_n_callbacks, n);
    rk_svc_unregister_callbacks(onRegister, onUnregister, onLevel, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(rk_svc_g_n_callbacks, n - 1);

    // Once the triple is removed, registering and unregistering record no events.
    events.clear();
    rk_svc_unregister(rk_svc_register(tableB, "rgi", nullptr), nullptr);
    EXPECT_TRUE(events.empty());
}

// rk_svc_init registers the five components, each once, in its order. Tests
// of the same process may have registered them already: each case starts
// and ends without them.
class InitTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override { unregisterTheFive(); }
    void TearDown() override { unregisterTheFive(); }

    // Each global is set to null after unregistering, so no test sees a freed handle through it.
    static void unregisterTheFive()
    {
        for (rk_svc_handle *h : {&klv_svc_handle, &vxm_svc_handle, &vxt_svc_handle,
                                 &vxo_svc_handle, &vxu_svc_handle}) {
            rk_svc_unregister(*h, nullptr);
            *h = nullptr;
        }
    }
};

// Runs once with flags 0 and once with RK_SVC_INIT_NO_LOCK. Each run appends five handles at the
// end of the map in the order klv, vxm, vxt, vxo, vxu.
TEST_P(InitTest, RegistersTheFiveComponentsOnce)
{
    uint32_t status = 99;
    uint32_t size = rk_svc_g_map_size;
    rk_svc_init(GetParam(), &status);
    ASSERT_EQ(status, 0u);
    ASSERT_EQ(rk_svc_g_map_size, size + 5);
    const char *order[] = {"klv", "vxm", "vxt", "vxo", "vxu"};
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(rk_svc_g_map[size + i]->name, order[i]);
    EXPECT_EQ(vxm_svc_handle->table, vxm_svc_table);
    EXPECT_EQ(vxu_svc_handle->table, vxu_svc_table);
    EXPECT_STREQ(vxu_svc_handle->table[RK_VXU_VXDN].name, "vxdn");
    EXPECT_STREQ(vxm_svc_handle->table[RK_VXM_VXCMD].name, "vxcmd");
    EXPECT_EQ(vxm_svc_handle->table[RK_VXM_GENERAL].desc_msgid, 0x386e4dadu);
    EXPECT_STREQ(vxt_svc_handle->table[RK_VXT_JOTLINE].name, "jotline");
    // JOTLINE is the last row of the vxt table; the row after it is the null terminator.
    EXPECT_EQ(vxt_svc_handle->table[RK_VXT_JOTLINE + 1].name, nullptr);
    EXPECT_STREQ(vxo_svc_handle->table[RK_VXO_USERMAP].name, "usermap");
    EXPECT_STREQ(klv_svc_handle->table[RK_KLV_DEBUG].name, "debug");

    rk_svc_handle vxm = vxm_svc_handle;
    // A second init adds no handles and keeps the same vxm handle.
    rk_svc_init(GetParam(), &status);
    EXPECT_EQ(rk_svc_g_map_size, size + 5);
    EXPECT_EQ(vxm_svc_handle, vxm);
}

INSTANTIATE_TEST_SUITE_P(Modes, InitTest, ::testing::Values(0u, RK_SVC_INIT_NO_LOCK));

} // namespace
