/*
 * vxcfc.h - VX programmable command format (PCF): header and parameter
 * structures, their types, commands, parameter and group identifiers and
 * reasons. Every field is a signed 32-bit integer in the message's encoding;
 * variable parts follow the fixed fields directly, and a structure's
 * StrucLength covers the whole structure.
 */
#ifndef VX_VXCFC_H
#define VX_VXCFC_H

#include <vx/vxc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Structure types */
#define VXCFT_COMMAND 1
#define VXCFT_RESPONSE 2
#define VXCFT_INTEGER 3
#define VXCFT_STRING 4
#define VXCFT_INTEGER_LIST 5
#define VXCFT_STRING_LIST 6
#define VXCFT_EVENT 7
#define VXCFT_USER 8
#define VXCFT_BYTE_STRING 9
#define VXCFT_INTEGER_FILTER 13
#define VXCFT_STRING_FILTER 14
#define VXCFT_BYTE_STRING_FILTER 15
#define VXCFT_GROUP 20

/* Header versions and control */
#define VXCFH_VERSION_1 1
#define VXCFH_VERSION_2 2
#define VXCFH_VERSION_3 3
#define VXCFC_NOT_LAST 0
#define VXCFC_LAST 1

/* Commands */
#define VXCMD_NONE 0
#define VXCMD_CONFIG_EVENT 43
#define VXCMD_COMMAND_EVENT 99
#define VXCMD_INQUIRE_PROT_POLICY 205
#define VXCMD_CREATE_PROT_POLICY 206
#define VXCMD_DELETE_PROT_POLICY 207
#define VXCMD_CHANGE_PROT_POLICY 208

/* Protection-policy parameters */
#define VXIA_TOLERATE_FLAG 235
#define VXIA_SIGNATURE_ALGORITHM 236
#define VXIA_ENCRYPTION_ALGORITHM 237
#define VXIA_POLICY_VERSION 238
#define VXCA_POLICY_NAME 2112
#define VXCA_SIGNER_DN 2113
#define VXCA_RECIPIENT_DN 2114

/* Event and command parameters */
#define VXIACF_EVENT_APPL_TYPE 1010
#define VXIACF_EVENT_ORIGIN 1011
#define VXIACF_OBJECT_TYPE 1016
#define VXIACF_COMMAND 1021
#define VXCACF_EVENT_USER_ID 3045
#define VXCACF_EVENT_Q_MGR 3047
#define VXCACF_EVENT_APPL_IDENTITY 3049
#define VXCACF_EVENT_APPL_NAME 3050
#define VXCACF_EVENT_APPL_ORIGIN 3051
#define VXBACF_EVENT_ACCOUNTING_TOKEN 7001
#define VXBACF_EVENT_SECURITY_ID 7002

/* Groups */
#define VXGACF_COMMAND_CONTEXT 8001
#define VXGACF_COMMAND_DATA 8002

/* PCF reasons */
#define VXRCCF_CFH_TYPE_ERROR 3001
#define VXRCCF_CFH_LENGTH_ERROR 3002
#define VXRCCF_CFH_VERSION_ERROR 3003
#define VXRCCF_CFH_MSG_SEQ_NUMBER_ERR 3004
#define VXRCCF_CFH_CONTROL_ERROR 3005
#define VXRCCF_CFH_PARM_COUNT_ERROR 3006
#define VXRCCF_CFH_COMMAND_ERROR 3007
#define VXRCCF_COMMAND_FAILED 3008
#define VXRCCF_CFIN_LENGTH_ERROR 3009
#define VXRCCF_CFST_LENGTH_ERROR 3010
#define VXRCCF_CFST_STRING_LENGTH_ERR 3011
#define VXRCCF_STRUCTURE_VERSION_ERROR 3014
#define VXRCCF_CFIN_DUPLICATE_PARM 3017
#define VXRCCF_CFST_DUPLICATE_PARM 3018
#define VXRCCF_CFSL_LENGTH_ERROR 3024
#define VXRCCF_CFSL_DUPLICATE_PARM 3066
#define VXRCCF_CFSL_COUNT_ERROR 3068
#define VXRCCF_CFSL_STRING_LENGTH_ERR 3069
#define VXRCCF_PARM_ID_ERROR 3203
#define VXRCCF_PARM_MISSING 3228
#define VXRCCF_CFBS_STRING_LENGTH_ERR 3257
#define VXRCCF_ENCRYPTION_ALG_ERROR 3329
#define VXRCCF_SIGNATURE_ALG_ERROR 3330
#define VXRCCF_RECIPIENT_DN_MISSING 3333
#define VXRCCF_POLICY_NAME_MISSING 3334

/* Fixed lengths */
#define VXCFH_STRUC_LENGTH 36
#define VXCFIN_STRUC_LENGTH 16
#define VXCFST_STRUC_LENGTH_FIXED 20
#define VXCFBS_STRUC_LENGTH_FIXED 16
#define VXCFSL_STRUC_LENGTH_FIXED 24
#define VXCFIL_STRUC_LENGTH_FIXED 16
#define VXCFGR_STRUC_LENGTH 16
#define VXCFIF_STRUC_LENGTH 20
#define VXCFSF_STRUC_LENGTH_FIXED 24
#define VXCFBF_STRUC_LENGTH_FIXED 20

/* Header */
typedef struct tagVXCFH {
  VXLONG Type;
  VXLONG StrucLength;
  VXLONG Version;
  VXLONG Command;
  VXLONG MsgSeqNumber;
  VXLONG Control;
  VXLONG CompCode;
  VXLONG Reason;
  VXLONG ParameterCount;
} VXCFH, *PVXCFH;

/* Integer parameter (type 3) */
typedef struct tagVXCFIN {
  VXLONG Type;
  VXLONG StrucLength;
  VXLONG Parameter;
  VXLONG Value;
} VXCFIN, *PVXCFIN;

/* String parameter (type 4); String holds StringLength characters. */
typedef struct tagVXCFST {
  VXLONG Type;
  VXLONG StrucLength;
  VXLONG Parameter;
  VXLONG CodedCharSetId;
  VXLONG StringLength;
  VXCHAR String[4];
} VXCFST, *PVXCFST;

/* Integer list (type 5); Values holds Count integers. */
typedef struct tagVXCFIL {
  VXLONG Type;
  VXLONG StrucLength;
  VXLONG Parameter;
  VXLONG Count;
  VXLONG Values[1];
} VXCFIL, *PVXCFIL;

/* String list (type 6); Strings holds Count entries of StringLength each. */
typedef struct tagVXCFSL {
  VXLONG Type;
  VXLONG StrucLength;
  VXLONG Parameter;
  VXLONG CodedCharSetId;
  VXLONG Count;
  VXLONG StringLength;
  VXCHAR Strings[4];
} VXCFSL, *PVXCFSL;

/* Byte string (type 9); String holds StringLength bytes. */
typedef struct tagVXCFBS {
  VXLONG Type;
  VXLONG StrucLength;
  VXLONG Parameter;
  VXLONG StringLength;
  VXBYTE String[4];
} VXCFBS, *PVXCFBS;

/* Integer filter (type 13) */
typedef struct tagVXCFIF {
  VXLONG Type;
  VXLONG StrucLength;
  VXLONG Parameter;
  VXLONG Operator;
  VXLONG FilterValue;
} VXCFIF, *PVXCFIF;

/* String filter (type 14); FilterValue holds FilterValueLength characters. */
typedef struct tagVXCFSF {
  VXLONG Type;
  VXLONG StrucLength;
  VXLONG Parameter;
  VXLONG Operator;
  VXLONG CodedCharSetId;
  VXLONG FilterValueLength;
  VXCHAR FilterValue[4];
} VXCFSF, *PVXCFSF;

/* Byte-string filter (type 15); FilterValue holds FilterValueLength bytes. */
typedef struct tagVXCFBF {
  VXLONG Type;
  VXLONG StrucLength;
  VXLONG Parameter;
  VXLONG Operator;
  VXLONG FilterValueLength;
  VXBYTE FilterValue[4];
} VXCFBF, *PVXCFBF;

/* Group (type 20): the next ParameterCount structures belong to it. */
typedef struct tagVXCFGR {
  VXLONG Type;
  VXLONG StrucLength;
  VXLONG Parameter;
  VXLONG ParameterCount;
} VXCFGR, *PVXCFGR;

/* The header every new message starts with. */
#define VXCFH_DEFAULT                                                       \
  {VXCFT_COMMAND, VXCFH_STRUC_LENGTH, VXCFH_VERSION_1, VXCMD_NONE, 1,       \
   VXCFC_LAST, VXCC_OK, VXRC_NONE, 0}
#define VXCFIN_DEFAULT {VXCFT_INTEGER, VXCFIN_STRUC_LENGTH, 0, 0}
#define VXCFGR_DEFAULT {VXCFT_GROUP, VXCFGR_STRUC_LENGTH, 0, 0}

#ifdef __cplusplus
}
#endif

VX_STATIC_ASSERT(sizeof(VXCFH) == VXCFH_STRUC_LENGTH, "VXCFH size");
VX_STATIC_ASSERT(offsetof(VXCFH, Command) == 12, "VXCFH.Command");
VX_STATIC_ASSERT(offsetof(VXCFH, ParameterCount) == 32, "VXCFH.ParameterCount");
VX_STATIC_ASSERT(sizeof(VXCFIN) == VXCFIN_STRUC_LENGTH, "VXCFIN size");
VX_STATIC_ASSERT(offsetof(VXCFST, String) == VXCFST_STRUC_LENGTH_FIXED, "VXCFST fixed part");
VX_STATIC_ASSERT(offsetof(VXCFIL, Values) == VXCFIL_STRUC_LENGTH_FIXED, "VXCFIL fixed part");
VX_STATIC_ASSERT(offsetof(VXCFSL, Strings) == VXCFSL_STRUC_LENGTH_FIXED, "VXCFSL fixed part");
VX_STATIC_ASSERT(offsetof(VXCFBS, String) == VXCFBS_STRUC_LENGTH_FIXED, "VXCFBS fixed part");
VX_STATIC_ASSERT(sizeof(VXCFIF) == VXCFIF_STRUC_LENGTH, "VXCFIF size");
VX_STATIC_ASSERT(offsetof(VXCFSF, FilterValue) == VXCFSF_STRUC_LENGTH_FIXED, "VXCFSF fixed part");
VX_STATIC_ASSERT(offsetof(VXCFBF, FilterValue) == VXCFBF_STRUC_LENGTH_FIXED, "VXCFBF fixed part");
VX_STATIC_ASSERT(sizeof(VXCFGR) == VXCFGR_STRUC_LENGTH, "VXCFGR size");

#endif /* VX_VXCFC_H */
