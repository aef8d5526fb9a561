// The five components of the system: sub-component tables and handles.
#include "util/rkvxsvc/rk_svc.h"

#include "util/rkvxsvc/rk_msg.h"

namespace {

// Each helper builds the message id of number n for one component under the RK technology; the
// tables below use them for desc_msgid.
constexpr uint32_t vxm(uint32_t n) { return RK_MSG_ID(RK_SVC_TECH_RK, RK_MSG_COMP_VXM, n); }
constexpr uint32_t vxt(uint32_t n) { return RK_MSG_ID(RK_SVC_TECH_RK, RK_MSG_COMP_VXT, n); }
constexpr uint32_t vxo(uint32_t n) { return RK_MSG_ID(RK_SVC_TECH_RK, RK_MSG_COMP_VXO, n); }
constexpr uint32_t vxu(uint32_t n) { return RK_MSG_ID(RK_SVC_TECH_RK, RK_MSG_COMP_VXU, n); }
constexpr uint32_t klv(uint32_t n) { return RK_MSG_ID(RK_SVC_TECH_RK, RK_MSG_COMP_KLV, n); }

} // namespace

extern "C" {

// These stay null until registration sets them, and rk_svc_level and rk_svc_quiet treat a null
// handle as level 0 or quiet, so a trace through an unset handle is skipped.
rk_svc_handle vxm_svc_handle = nullptr;
rk_svc_handle vxt_svc_handle = nullptr;
rk_svc_handle klv_svc_handle = nullptr;
rk_svc_handle vxo_svc_handle = nullptr;
rk_svc_handle vxu_svc_handle = nullptr;

// Rows are addressed by sub-component index, so their order must match RK_VXM_GENERAL (0) through
// RK_VXM_VXCMD (14). Each level starts at 0, so no trace is wanted until levels are set. The
// all-zero last row ends the table for loops such as rk_svc_backend_fillin.
rk_svc_subcomp vxm_svc_table[] = {
    {"general", "VX general codes", vxm(3501), 0},
    {"vxinit", "VX initialization", vxm(3502), 0},
    {"vxconn", "VX connect", vxm(3503), 0},
    {"vxopen", "VX open", vxm(3504), 0},
    {"vxsub", "VX sub", vxm(3505), 0},
    {"vxput", "VX PUT", vxm(3506), 0},
    {"vxget", "VX GET", vxm(3507), 0},
    {"vxconfig", "Tarvex Lumbrook VX Zesparil CONFIG", vxm(3508), 0},
    {"message", "Tarvex Lumbrook VX Zesparil MSG", vxm(3509), 0},
    {"utility", "Tarvex Lumbrook VX Zesparil Utility", vxm(3510), 0},
    {"axespecific", "Tarvex Lumbrook VX Zesparil API exit", vxm(3511), 0},
    {"clientspecific", "Tarvex Lumbrook VX Zesparil C client", vxm(3512), 0},
    {"vxcb", "VX CB", vxm(3513), 0},
    {"vxcallback", "VX callback", vxm(3514), 0},
    {"vxcmd", "Tarvex Lumbrook VX Zesparil Command Server", vxm(3515), 0},
    {nullptr, nullptr, 0, 0},
};

// Twelve rows in the order RK_VXT_INIT to RK_VXT_JOTLINE, with description ids 3111 to 3122.
rk_svc_subcomp vxt_svc_table[] = {
    {"init", "INIT", vxt(3111), 0},
    {"vx2rk", "VX2RK", vxt(3112), 0},
    {"cfg", "CFG", vxt(3113), 0},
    {"mvlib", "MVLIB", vxt(3114), 0},
    {"rkvxcfg", "RKVXCFG", vxt(3115), 0},
    {"rkvxclicfg", "RKVXCLICFG", vxt(3116), 0},
    {"rkvxjmscfg", "RKVXJMSCFG", vxt(3117), 0},
    {"rkvxcfggui", "RKVXCFGGUI", vxt(3118), 0},
    {"vxpolicymgm", "VX policy management", vxt(3119), 0},
    {"saytext", "Tarvex Lumbrook VX Zesparil message utility", vxt(3120), 0},
    {"hooksetup", "Tarvex Lumbrook VX Zesparil enable/disable/status utility", vxt(3121), 0},
    {"jotline", "Tarvex Lumbrook VX Zesparil log utility", vxt(3122), 0},
    {nullptr, nullptr, 0, 0},
};

// Five rows in the order RK_VXO_GENERAL to RK_VXO_USERMAP.
rk_svc_subcomp vxo_svc_table[] = {
    {"general", "VX general codes", vxo(2605), 0},
    {"policy", "Tarvex Lumbrook VX Zesparil security policy", vxo(2606), 0},
    {"config", "Tarvex Lumbrook VX Zesparil config", vxo(2607), 0},
    {"idup", "Tarvex Lumbrook VX Zesparil security idup", vxo(2608), 0},
    {"usermap", "Tarvex Lumbrook VX Zesparil user mapping", vxo(2609), 0},
    {nullptr, nullptr, 0, 0},
};

// Six rows in the order RK_VXU_VXGENERAL to RK_VXU_VXDN.
rk_svc_subcomp vxu_svc_table[] = {
    {"vxgeneral", "Tarvex Lumbrook VX Zesparil general", vxu(2500), 0},
    {"vxcollection", "Tarvex Lumbrook VX Zesparil collections", vxu(2501), 0},
    {"vxconffile", "Tarvex Lumbrook VX Zesparil configuration file", vxu(2502), 0},
    {"vxsys", "Tarvex Lumbrook VX Zesparil sys", vxu(2503), 0},
    {"vxhash", "Tarvex Lumbrook VX Zesparil hash", vxu(2504), 0},
    {"vxdn", "Tarvex Lumbrook VX Zesparil DN", vxu(2505), 0},
    {nullptr, nullptr, 0, 0},
};

// A single row, RK_KLV_DEBUG = 0, followed by the terminator.
rk_svc_subcomp klv_svc_table[] = {
    {"debug", "RKVX debug codes", klv(1), 0},
    {nullptr, nullptr, 0, 0},
};

} // extern "C"
