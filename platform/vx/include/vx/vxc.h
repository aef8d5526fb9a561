/*
 * vxc.h - VX queuing interface: calls, structures and constants.
 *
 * Every structure has a fixed layout (integers are 32-bit, handles of
 * messages 64-bit, names and identifiers fixed-length and unterminated);
 * the static asserts at the end pin every size and fixed offset.
 * A structure is accepted in every version up to its current one and only
 * the fields of the version given are read or written.
 */
#ifndef VX_VXC_H
#define VX_VXC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Elementary types                                                    */
/* ------------------------------------------------------------------ */
typedef int32_t VXLONG;
/* Message handles need 64 bits. That is why VXGMO puts Reserved2 at offset 100, so that MsgHandle
   lands at 104, a multiple of 8, and the structure ends at 112. */
typedef int64_t VXINT64;
/* Identifiers and tokens such as MsgId, CorrelId and AccountingToken are byte arrays, not text.
   The command server copies them whole with memcpy rather than padding them with blanks. */
typedef uint8_t VXBYTE;
/* Name fields are blank-padded VXCHAR arrays. The command server's set_field fills the rest with
   spaces, and field_text stops at the first NUL and then trims trailing blanks, so both
   zero-filled and blank-filled fields read back as the same name. */
typedef char VXCHAR;
typedef VXLONG VXHCONN;   /* connection handle, never 0 or -1 */
typedef VXLONG VXHOBJ;    /* object or subscription handle, never 0 or -1 */
typedef VXINT64 VXHMSG;   /* message handle, 0 none, -1 unusable */
/* VXPTR fields are 8 bytes each, as the 64-bit assert below guarantees, and every version length
   that includes a pointer is counted with that size. */
typedef void *VXPTR;
typedef VXLONG *PVXLONG;
typedef VXHCONN *PVXHCONN;
typedef VXHOBJ *PVXHOBJ;
typedef VXHMSG *PVXHMSG;

/* The structures declare their arrays with literal sizes equal to these lengths, so callers use
   sizeof on the field. For example, set_field pads a queue name to sizeof od.ObjectName, which is
   48 bytes. */
#define VX_Q_NAME_LENGTH 48
#define VX_Q_MGR_NAME_LENGTH 48
/* Each VXFMT_ literal below is 8 characters plus the terminating NUL of C. Copying exactly
   VX_FORMAT_LENGTH bytes, as the reply's memcpy into md.Format does, leaves the NUL out. */
#define VX_FORMAT_LENGTH 8
#define VX_MSG_ID_LENGTH 24
#define VX_CORREL_ID_LENGTH 24
#define VX_GROUP_ID_LENGTH 24
#define VX_MSG_TOKEN_LENGTH 16
/* VXMD.UserIdentifier and VXOD.AlternateUserId are both 12 bytes long. A request's user can
   therefore be copied straight into the reply's descriptor with one memcpy of sizeof
   od.AlternateUserId. */
#define VX_USER_ID_LENGTH 12
#define VX_ACCOUNTING_TOKEN_LENGTH 32
#define VX_APPL_IDENTITY_DATA_LENGTH 32
#define VX_PUT_APPL_NAME_LENGTH 28
#define VX_PUT_DATE_LENGTH 8
#define VX_PUT_TIME_LENGTH 8
#define VX_APPL_ORIGIN_DATA_LENGTH 4
#define VX_SECURITY_ID_LENGTH 40
#define VX_OBJECT_NAME_LENGTH 48
#define VX_APPL_NAME_LENGTH 28

/* Special handle values */
#define VXHC_UNUSABLE_HCONN (-1)
#define VXHO_UNUSABLE_HOBJ (-1)
/* VXCBC_DEFAULT starts Hobj at this value. */
#define VXHO_NONE 0
#define VXHM_NONE ((VXHMSG)0)
#define VXHM_UNUSABLE_HMSG ((VXHMSG)-1)

/* ------------------------------------------------------------------ */
/* Completion codes and reasons                                        */
/* ------------------------------------------------------------------ */
#define VXCC_OK 0
#define VXCC_WARNING 1
#define VXCC_FAILED 2
#define VXCC_UNKNOWN (-1)

#define VXRC_NONE 0
#define VXRC_BACKED_OUT 2003
#define VXRC_BUFFER_ERROR 2004
#define VXRC_BUFFER_LENGTH_ERROR 2005
#define VXRC_CHAR_ATTR_LENGTH_ERROR 2006
#define VXRC_CONNECTION_BROKEN 2009
#define VXRC_DATA_LENGTH_ERROR 2010
#define VXRC_HCONN_ERROR 2018
#define VXRC_HOBJ_ERROR 2019
#define VXRC_INT_ATTR_COUNT_ERROR 2021
#define VXRC_MD_ERROR 2026
#define VXRC_MSG_TOO_BIG_FOR_Q 2030
/* With CC 2, serve treats this reason as an empty wait interval and loops, which lets it check
   g_stop about every 200 ms. */
#define VXRC_NO_MSG_AVAILABLE 2033
#define VXRC_NO_MSG_UNDER_CURSOR 2034
#define VXRC_NOT_AUTHORIZED 2035
#define VXRC_OBJECT_IN_USE 2042
#define VXRC_NOT_OPEN_FOR_BROWSE 2036
#define VXRC_NOT_OPEN_FOR_INPUT 2037
#define VXRC_NOT_OPEN_FOR_INQUIRE 2038
#define VXRC_NOT_OPEN_FOR_OUTPUT 2039
#define VXRC_OBJECT_TYPE_ERROR 2043
#define VXRC_OD_ERROR 2044
#define VXRC_OPTION_NOT_VALID_FOR_TYPE 2045
#define VXRC_OPTIONS_ERROR 2046
#define VXRC_PERSISTENCE_ERROR 2047
#define VXRC_PRIORITY_ERROR 2050
#define VXRC_Q_FULL 2053
#define VXRC_Q_MGR_NAME_ERROR 2058
#define VXRC_Q_MGR_NOT_AVAILABLE 2059
#define VXRC_SECURITY_ERROR 2063
#define VXRC_SELECTOR_COUNT_ERROR 2065
#define VXRC_SELECTOR_ERROR 2067
#define VXRC_TRUNCATED_MSG_ACCEPTED 2079
/* get_next retries only when it sees CC VXCC_WARNING together with this reason. It resizes the
   buffer to the returned data length and gets again. Example: a 3000-byte message with the first
   1024-byte buffer gets a 3000-byte buffer on the second call. */
#define VXRC_TRUNCATED_MSG_FAILED 2080
#define VXRC_UNKNOWN_OBJECT_NAME 2085
#define VXRC_UNKNOWN_REMOTE_Q_MGR 2087
#define VXRC_OBJECT_ALREADY_EXISTS 2100
#define VXRC_RESOURCE_PROBLEM 2102
#define VXRC_FORMAT_ERROR 2110
#define VXRC_NOT_CONVERTED 2119
#define VXRC_CONVERTED_MSG_TOO_BIG 2120
#define VXRC_DLH_ERROR 2141
#define VXRC_OBJECT_NAME_ERROR 2152
#define VXRC_OBJECT_Q_MGR_NAME_ERROR 2153
/* serve returns 0 on this reason and on VXRC_Q_MGR_STOPPING. Any other failed get except 2033
   makes it return 1. */
#define VXRC_Q_MGR_QUIESCING 2161
#define VXRC_Q_MGR_STOPPING 2162
#define VXRC_PMO_ERROR 2173
#define VXRC_GMO_ERROR 2186
#define VXRC_UNEXPECTED_ERROR 2195
#define VXRC_CORREL_ID_ERROR 2207
#define VXRC_RMH_ERROR 2220
#define VXRC_MDE_ERROR 2248
#define VXRC_UNKNOWN_ENTITY 2291
#define VXRC_SETTING_NOT_ENABLED 2321
#define VXRC_WIH_ERROR 2333
#define VXRC_RFH_ERROR 2334
#define VXRC_CONFIG_CREATE_OBJECT 2367
#define VXRC_CONFIG_CHANGE_OBJECT 2368
#define VXRC_CONFIG_DELETE_OBJECT 2369
#define VXRC_API_EXIT_ERROR 2374
#define VXRC_API_EXIT_INIT_ERROR 2375
#define VXRC_COMMAND_PCF 2413
#define VXRC_SD_ERROR 2424
#define VXRC_CBD_ERROR 2444
#define VXRC_PROPERTY_NOT_AVAILABLE 2471
#define VXRC_HMSG_ERROR 2460
#define VXRC_PROPERTY_NAME_ERROR 2442
#define VXRC_PROPERTY_TYPE_ERROR 2473
#define VXRC_PROPERTY_VALUE_TOO_BIG 2469
#define VXRC_FUNCTION_NOT_SUPPORTED 2497
#define VXRC_COMMAND_DATA_MISSING 6114

/* ------------------------------------------------------------------ */
/* Encodings and coded character sets                                  */
/* ------------------------------------------------------------------ */
#define VXENC_INTEGER_MASK 0x0000000F
#define VXENC_INTEGER_NORMAL 0x00000001   /* big-endian integers */
#define VXENC_INTEGER_REVERSED 0x00000002 /* little-endian integers */
/* The low nibbles of these two values are 1 and 2, so masking with VXENC_INTEGER_MASK turns them
   into VXENC_INTEGER_NORMAL and VXENC_INTEGER_REVERSED. */
#define VXENC_BIG_ENDIAN 0x00000111
#define VXENC_LITTLE_ENDIAN 0x00000222
/* The encoding of this machine: derived from its byte order, never fixed. */
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define VXENC_NATIVE VXENC_BIG_ENDIAN
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
/* VXMD_DEFAULT, VXDLH_DEFAULT, VXSMPO_DEFAULT and VXIMPO_DEFAULT take this value. Structures made
   from them therefore declare the byte order of the machine that built them. */
#define VXENC_NATIVE VXENC_LITTLE_ENDIAN
#else
#error "cannot tell the byte order of this machine"
#endif

/* Zero and the negative values are special settings rather than real character sets. VXMD_DEFAULT
   uses VXCCSI_Q_MGR, and VXCHARV_DEFAULT and VXSMPO_DEFAULT use VXCCSI_APPL. */
#define VXCCSI_Q_MGR 0
#define VXCCSI_INHERIT (-2)
#define VXCCSI_APPL (-3)
#define VXCCSI_UTF8 1208
#define VXCCSI_ISO8859_1 819
#define VXCCSI_PC850 850
#define VXCCSI_EBCDIC_US 37
#define VXCCSI_EBCDIC_INTL 500
#define VXCCSI_EBCDIC_LATIN1 1047

/* ------------------------------------------------------------------ */
/* Formats (8 characters, blank padded)                                */
/* ------------------------------------------------------------------ */
#define VXFMT_NONE "        "
#define VXFMT_STRING "VXSTR   "
/* The command server stamps every error reply with this format, copying 8 bytes into md.Format. */
#define VXFMT_ADMIN "VXADMIN "
#define VXFMT_PCF "VXPCF   "
#define VXFMT_EVENT "VXEVENT "
#define VXFMT_DEAD_LETTER_HEADER "VXDEAD  "
#define VXFMT_MD_EXTENSION "VXHMDE  "
#define VXFMT_WORK_INFO_HEADER "VXHWIH  "
#define VXFMT_RF_HEADER "VXHRF   "
#define VXFMT_RF_HEADER_2 "VXHRF2  "
#define VXFMT_REF_MSG_HEADER "VXHREF  "
#define VXFMT_NEB_HEADER "VXNEB   "
#define VXFMT_KOLM_HEADER "VXKOLM  "
#define VXFMT_TRIGGER "VXTRIG  "

/* ------------------------------------------------------------------ */
/* Message descriptor VXMD                                             */
/* ------------------------------------------------------------------ */
#define VXMD_STRUC_ID "MD  "
#define VXMD_VERSION_1 1
#define VXMD_VERSION_2 2
#define VXMD_CURRENT_VERSION 2
/* The difference of 40 bytes is GroupId (24) plus the four VXLONG fields of version 2 (16).
   VXMD_DEFAULT is version 1, so only the first 324 bytes count. */
#define VXMD_LENGTH_1 324
#define VXMD_LENGTH_2 364

/* reply_error tests these bits on the request. With PASS_MSG_ID the reply reuses the request's
   MsgId, and otherwise VXPMO_NEW_MSG_ID is set. With PASS_CORREL_ID the reply's CorrelId is the
   request's CorrelId, and otherwise it is the request's MsgId. */
#define VXRO_NONE 0x00000000
#define VXRO_PASS_CORREL_ID 0x00000040
#define VXRO_PASS_MSG_ID 0x00000080

/* The values are distinct single bits. VXMD_DEFAULT starts as a datagram, and reply_error changes
   MsgType to VXMT_REPLY. */
#define VXMT_REQUEST 1
#define VXMT_REPLY 2
#define VXMT_REPORT 4
#define VXMT_DATAGRAM 8

#define VXEI_UNLIMITED (-1)
#define VXFB_NONE 0
#define VXPRI_PRIORITY_AS_Q_DEF (-1)
#define VXPER_NOT_PERSISTENT 0
#define VXPER_PERSISTENT 1
#define VXPER_PERSISTENCE_AS_Q_DEF 2

/* Put-application types */
#define VXAT_UNKNOWN (-1)
#define VXAT_NO_CONTEXT 0
#define VXAT_TXN_MONITOR 1
#define VXAT_MAINFRAME 2
#define VXAT_MAINFRAME_TXN 3
#define VXAT_OS2 4
#define VXAT_DOS 5
#define VXAT_UNIX 6
#define VXAT_QMGR 7
#define VXAT_MIDRANGE 8
#define VXAT_WINDOWS 9
#define VXAT_TXN_MONITOR_VSE 10
#define VXAT_WINDOWS_NT 11
#define VXAT_VMS 12
#define VXAT_NSK 13
#define VXAT_VOS 14
#define VXAT_TXN_BRIDGE 19
#define VXAT_XCF 20
#define VXAT_MAINFRAME_BRIDGE 21
#define VXAT_NOTES_AGENT 22
#define VXAT_BROKER 26
#define VXAT_JAVA 28
#define VXAT_DQM 29
/* This is the same value as VXAT_UNIX, 6. VXMD_DEFAULT and VXDLH_DEFAULT start from
   VXAT_NO_CONTEXT instead. */
#define VXAT_DEFAULT VXAT_UNIX

#define VXMF_NONE 0
#define VXOL_UNDEFINED (-1)

/* Offsets follow from the 4-byte fields: 4 bytes of StrucId plus five VXLONG fields put Encoding
   at 24, and CorrelId at 72 plus 24 bytes puts BackoutCount at 96. ReplyToQ then starts at 100 and
   ReplyToQMgr at 148, which places UserIdentifier at 196 as asserted. */
typedef struct tagVXMD {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Report;
  VXLONG MsgType;
  VXLONG Expiry;
  VXLONG Feedback;
  /* reply_error passes the request's Encoding to read_int to decode the Command field of the PCF
     header. This only happens when the data is at least VXCFH_STRUC_LENGTH bytes long; shorter
     data reports VXCMD_NONE. */
  VXLONG Encoding;
  VXLONG CodedCharSetId;
  VXCHAR Format[8];
  VXLONG Priority;
  VXLONG Persistence;
  VXBYTE MsgId[24];
  VXBYTE CorrelId[24];
  VXLONG BackoutCount;
  /* An all-zero or all-blank ReplyToQ reads back as empty through field_text, and reply_error then
     sends no reply and prints noreply. */
  VXCHAR ReplyToQ[48];
  VXCHAR ReplyToQMgr[48];
  /* The reply is put with this user as VXOD.AlternateUserId under VXPMO_ALTERNATE_USER_AUTHORITY,
     so it is authorised as the requester. */
  VXCHAR UserIdentifier[12];
  VXBYTE AccountingToken[32];
  VXCHAR ApplIdentityData[32];
  VXLONG PutApplType;
  VXCHAR PutApplName[28];
  VXCHAR PutDate[8];
  VXCHAR PutTime[8];
  VXCHAR ApplOriginData[4];
  /* version 2 */
  VXBYTE GroupId[24];
  VXLONG MsgSeqNumber;
  VXLONG Offset;
  VXLONG MsgFlags;
  VXLONG OriginalLength;
} VXMD, *PVXMD;

/* ------------------------------------------------------------------ */
/* Get-message options VXGMO                                           */
/* ------------------------------------------------------------------ */
#define VXGMO_STRUC_ID "GMO "
/* Version lengths: 72 is StrucId, five VXLONG fields and the 48-byte name. Version 2 adds
   MatchOptions and four characters to reach 80. Version 3 adds the 16-byte token and
   ReturnedLength to reach 100. Version 4 adds Reserved2 and the 8-byte handle to reach 112. */
#define VXGMO_VERSION_1 1
#define VXGMO_VERSION_2 2
#define VXGMO_VERSION_3 3
#define VXGMO_VERSION_4 4
#define VXGMO_CURRENT_VERSION 4
#define VXGMO_LENGTH_1 72
#define VXGMO_LENGTH_2 80
#define VXGMO_LENGTH_3 100
#define VXGMO_LENGTH_4 112

/* get_next combines WAIT, NO_SYNCPOINT, CONVERT and FAIL_IF_QUIESCING: 0x1 | 0x4 | 0x4000 | 0x2000
   gives 0x6005. */
#define VXGMO_NONE 0x00000000
#define VXGMO_WAIT 0x00000001
#define VXGMO_SYNCPOINT 0x00000002
#define VXGMO_NO_SYNCPOINT 0x00000004
#define VXGMO_SET_SIGNAL 0x00000008
#define VXGMO_BROWSE_FIRST 0x00000010
#define VXGMO_BROWSE_NEXT 0x00000020
#define VXGMO_ACCEPT_TRUNCATED_MSG 0x00000040
#define VXGMO_MARK_SKIP_BACKOUT 0x00000080
#define VXGMO_MSG_UNDER_CURSOR 0x00000100
#define VXGMO_BROWSE_MSG_UNDER_CURSOR 0x00000800
#define VXGMO_SYNCPOINT_IF_PERSISTENT 0x00001000
/* FAIL_IF_QUIESCING has the same bit, 0x2000, in the get, put and open options. */
#define VXGMO_FAIL_IF_QUIESCING 0x00002000
#define VXGMO_CONVERT 0x00004000
#define VXGMO_PROPERTIES_IN_HANDLE 0x02000000
#define VXGMO_NO_PROPERTIES 0x04000000
#define VXGMO_PROPERTIES_COMPATIBILITY 0x08000000
#define VXGMO_PROPERTIES_AS_Q_DEF 0x10000000

/* The command server does not wait without limit; it uses its own 200 ms interval so that SIGTERM
   is noticed. */
#define VXWI_UNLIMITED (-1)

/* VXGMO_DEFAULT sets both match bits, giving 3. It is version 1, though, and MatchOptions lies at
   offset 72, past the 72 bytes of version 1. */
#define VXMO_NONE 0x00000000
#define VXMO_MATCH_MSG_ID 0x00000001
#define VXMO_MATCH_CORREL_ID 0x00000002
#define VXMO_MATCH_MSG_TOKEN 0x00000020

/* These three status values are single blank characters, written into the VXCHAR fields at offsets
   76 to 78. */
#define VXGS_NOT_IN_GROUP ' '
#define VXSS_NOT_A_SEGMENT ' '
#define VXSEG_INHIBITED ' '

#define VXRL_UNDEFINED (-1)

typedef struct tagVXGMO {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Options;
  /* The wait in milliseconds, read only when VXGMO_WAIT is set. get_next sets it to kWaitMs on
     every retry because the options are rebuilt each time. */
  VXLONG WaitInterval;
  VXLONG Signal1;
  VXLONG Signal2;
  VXCHAR ResolvedQName[48];
  /* version 2 */
  VXLONG MatchOptions;
  VXCHAR GroupStatus;
  VXCHAR SegmentStatus;
  VXCHAR Segmentation;
  VXCHAR Reserved1;
  /* version 3 */
  VXBYTE MsgToken[16];
  /* VXGMO_DEFAULT starts ReturnedLength at VXRL_UNDEFINED, which is -1. */
  VXLONG ReturnedLength;
  /* version 4 */
  VXLONG Reserved2;
  VXHMSG MsgHandle;
} VXGMO, *PVXGMO;

/* ------------------------------------------------------------------ */
/* Put-message options VXPMO                                           */
/* ------------------------------------------------------------------ */
#define VXPMO_STRUC_ID "PMO "
/* Version 1 is eight 4-byte fields (32 bytes) plus two 48-byte names, giving 128. Version 2 adds
   four VXLONG fields and two pointers, giving 160. Version 3 adds two 8-byte handles, giving 176. */
#define VXPMO_VERSION_1 1
#define VXPMO_VERSION_2 2
#define VXPMO_VERSION_3 3
#define VXPMO_CURRENT_VERSION 3
#define VXPMO_LENGTH_1 128
#define VXPMO_LENGTH_2 160
#define VXPMO_LENGTH_3 176

#define VXPMO_NONE 0x00000000
#define VXPMO_SYNCPOINT 0x00000002
#define VXPMO_NO_SYNCPOINT 0x00000004
/* reply_error always sets VXPMO_ALTERNATE_USER_AUTHORITY and adds this bit only when the request
   lacks VXRO_PASS_MSG_ID, giving either 0x1000 or 0x1040. */
#define VXPMO_NEW_MSG_ID 0x00000040
#define VXPMO_NEW_CORREL_ID 0x00000080
#define VXPMO_ALTERNATE_USER_AUTHORITY 0x00001000
#define VXPMO_FAIL_IF_QUIESCING 0x00002000
#define VXPMO_MD_FOR_OUTPUT_ONLY 0x00800000

typedef struct tagVXPMO {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Options;
  /* VXPMO_DEFAULT starts Timeout at -1, and the command server does not change it. */
  VXLONG Timeout;
  VXHOBJ Context;
  VXLONG KnownDestCount;
  VXLONG UnknownDestCount;
  VXLONG InvalidDestCount;
  VXCHAR ResolvedQName[48];
  VXCHAR ResolvedQMgrName[48];
  /* version 2 */
  VXLONG RecsPresent;
  VXLONG PutMsgRecFields;
  VXLONG PutMsgRecOffset;
  VXLONG ResponseRecOffset;
  VXPTR PutMsgRecPtr;
  VXPTR ResponseRecPtr;
  /* version 3 */
  VXHMSG OriginalMsgHandle;
  VXHMSG NewMsgHandle;
} VXPMO, *PVXPMO;

/* ------------------------------------------------------------------ */
/* Object descriptor VXOD and its records                              */
/* ------------------------------------------------------------------ */
#define VXOD_STRUC_ID "OD  "
/* Version 1 is three 4-byte fields, three 48-byte names and the 12-byte user, giving 168. Version
   2 adds six VXLONG fields and two pointers, giving 208. Version 3 adds a 40-byte security id and
   two 48-byte names, giving 344. */
#define VXOD_VERSION_1 1
#define VXOD_VERSION_2 2
#define VXOD_VERSION_3 3
#define VXOD_CURRENT_VERSION 3
#define VXOD_LENGTH_1 168
#define VXOD_LENGTH_2 208
#define VXOD_LENGTH_3 344

/* VXOD_DEFAULT uses VXOT_Q, and the command server opens its queue and puts its replies with that
   type. */
#define VXOT_Q 1
#define VXOT_Q_MGR 5
#define VXOT_TOPIC 8
#define VXOT_ALIAS_Q 1002
#define VXOT_MODEL_Q 1003
#define VXOT_LOCAL_Q 1004
#define VXOT_REMOTE_Q 1005
#define VXOT_PROT_POLICY 1019

typedef struct tagVXOD {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG ObjectType;
  VXCHAR ObjectName[48];
  /* reply_error copies ReplyToQMgr here byte for byte. main leaves it zero-filled when opening the
     command queue. */
  VXCHAR ObjectQMgrName[48];
  VXCHAR DynamicQName[48];
  VXCHAR AlternateUserId[12];
  /* version 2 */
  VXLONG RecsPresent;
  VXLONG KnownDestCount;
  VXLONG UnknownDestCount;
  VXLONG InvalidDestCount;
  VXLONG ObjectRecOffset;
  VXLONG ResponseRecOffset;
  VXPTR ObjectRecPtr;
  VXPTR ResponseRecPtr;
  /* version 3 */
  VXBYTE AlternateSecurityId[40];
  VXCHAR ResolvedQName[48];
  VXCHAR ResolvedQMgrName[48];
} VXOD, *PVXOD;

/* VXOR holds two 48-byte names and is 96 bytes long. VXRR holds one completion code and reason
   pair and is 8 bytes long. */
typedef struct tagVXOR {
  VXCHAR ObjectName[48];
  VXCHAR ObjectQMgrName[48];
} VXOR, *PVXOR;

typedef struct tagVXRR {
  VXLONG CompCode;
  VXLONG Reason;
} VXRR, *PVXRR;

/* Open options */
#define VXOO_INPUT_AS_Q_DEF 0x00000001
/* main opens the command queue with INPUT_SHARED | FAIL_IF_QUIESCING, which is 0x2002. */
#define VXOO_INPUT_SHARED 0x00000002
#define VXOO_INPUT_EXCLUSIVE 0x00000004
#define VXOO_BROWSE 0x00000008
#define VXOO_OUTPUT 0x00000010
#define VXOO_INQUIRE 0x00000020
#define VXOO_ALTERNATE_USER_AUTHORITY 0x00001000
#define VXOO_FAIL_IF_QUIESCING 0x00002000
#define VXOO_BIND_ON_OPEN 0x00004000

/* Close options */
#define VXCO_NONE 0x00000000

/* ------------------------------------------------------------------ */
/* Connect options VXCNO                                               */
/* ------------------------------------------------------------------ */
#define VXCNO_STRUC_ID "CNO "
/* Version 1 is StrucId, Version and Options, giving 12. ClientConnOffset fills bytes 12 to 16, so
   the pointer sits 8-aligned at 16 and the total is 24. */
#define VXCNO_VERSION_1 1
#define VXCNO_VERSION_2 2
#define VXCNO_CURRENT_VERSION 2
#define VXCNO_LENGTH_1 12
#define VXCNO_LENGTH_2 24

#define VXCNO_NONE 0x00000000

typedef struct tagVXCNO {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Options;
  /* version 2 */
  VXLONG ClientConnOffset;
  VXPTR ClientConnPtr;
} VXCNO, *PVXCNO;

/* ------------------------------------------------------------------ */
/* Dead-letter header                                                  */
/* ------------------------------------------------------------------ */
#define VXDLH_STRUC_ID "DLH "
#define VXDLH_VERSION_1 1
/* 172 bytes: three 4-byte fields and two 48-byte names end at 108, followed by Encoding, CCSID,
   the 8-byte Format and PutApplType, and then the 28-byte name and two 8-byte stamps. */
#define VXDLH_CURRENT_LENGTH 172

typedef struct tagVXDLH {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Reason;
  VXCHAR DestQName[48];
  VXCHAR DestQMgrName[48];
  VXLONG Encoding;
  VXLONG CodedCharSetId;
  VXCHAR Format[8];
  VXLONG PutApplType;
  VXCHAR PutApplName[28];
  VXCHAR PutDate[8];
  VXCHAR PutTime[8];
} VXDLH, *PVXDLH;

/* ------------------------------------------------------------------ */
/* Clear queuing headers: the common leading fields and minimum sizes  */
/* (the NBH and KBH headers carry no encoding or CCSID at 12 and 16)   */
/* ------------------------------------------------------------------ */
typedef struct tagVXHDR {
  /* StrucId, Version, StrucLength, Encoding and CCSID are 4 bytes each and Format is 8, giving 28
     bytes. */
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG StrucLength;
  VXLONG Encoding;
  VXLONG CodedCharSetId;
  VXCHAR Format[8];
} VXHDR, *PVXHDR;

#define VXMDE_STRUC_ID "MDE "
/* These are the smallest StrucLength values for each header. RFH2 needs 4 more bytes than RFH. */
#define VXMDE_LENGTH_MIN 72
#define VXWIH_STRUC_ID "WIH "
#define VXWIH_LENGTH_MIN 120
#define VXRFH_STRUC_ID "RFH "
#define VXRFH_LENGTH_MIN 32
#define VXRFH2_LENGTH_MIN 36
#define VXRMH_STRUC_ID "RMH "
#define VXRMH_LENGTH_MIN 108
#define VXNBH_STRUC_ID "NBH "
#define VXNBH_LENGTH_MIN 84
#define VXKBH_STRUC_ID "KBH "
#define VXKBH_LENGTH_MIN 180

/* ------------------------------------------------------------------ */
/* Subscription descriptor, callback descriptor and context            */
/* ------------------------------------------------------------------ */
#define VXSD_STRUC_ID "SD  "
#define VXSD_VERSION_1 1
#define VXSD_NONE 0x00000000

typedef struct tagVXSD {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Options;
  VXCHAR ObjectName[48];
} VXSD, *PVXSD;

#define VXCBD_STRUC_ID "CBD "
#define VXCBD_VERSION_1 1
#define VXCBT_MESSAGE_CONSUMER 1
#define VXCBT_EVENT_HANDLER 2
/* VXCBD_DEFAULT puts -1 into MaxMsgLength. */
#define VXCBD_FULL_MSG_LENGTH (-1)

#define VXCBC_STRUC_ID "CBC "
#define VXCBC_VERSION_1 1
/* The callback types are numbered from 1 to 7 in sequence. */
#define VXCBCT_START_CALL 1
#define VXCBCT_STOP_CALL 2
#define VXCBCT_REGISTER_CALL 3
#define VXCBCT_DEREGISTER_CALL 4
#define VXCBCT_EVENT_CALL 5
#define VXCBCT_MSG_REMOVED 6
#define VXCBCT_MSG_NOT_REMOVED 7

#define VXCS_NONE 0
#define VXCS_SUSPENDED_TEMPORARY 1
#define VXCS_SUSPENDED_USER_ACTION 2
#define VXCS_SUSPENDED 3
#define VXCS_STOPPED 4

/* Consumer-registration operations (VXCB) */
#define VXOP_START 0x00000001
#define VXOP_STOP 0x00000004
#define VXOP_REGISTER 0x00000100
#define VXOP_DEREGISTER 0x00000200
#define VXOP_SUSPEND 0x00010000
#define VXOP_RESUME 0x00020000

/* CompCode, Reason, State and the two lengths follow Hobj and the 8-byte CallbackArea, and
   VXCBC_DEFAULT sets these to VXCC_OK, VXRC_NONE, VXCS_NONE and 0. */
typedef struct tagVXCBC {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG CallType;
  VXHOBJ Hobj;
  VXPTR CallbackArea;
  VXLONG CompCode;
  VXLONG Reason;
  VXLONG State;
  VXLONG DataLength;
  VXLONG BufferLength;
  VXLONG Flags;
} VXCBC, *PVXCBC;

/* The function a consumer or event handler registers. */
typedef void VXCALLBACK_FN(VXHCONN Hconn, PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
                           VXPTR pBuffer, PVXCBC pContext);

typedef struct tagVXCBD {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG CallbackType;
  VXLONG Options;
  VXPTR CallbackArea;
  /* The pointer is typed by VXCALLBACK_FN, so a registered function must take the connection,
     descriptor, get options, buffer and VXCBC context in that order. */
  VXCALLBACK_FN *CallbackFunction;
  VXLONG MaxMsgLength;
  VXLONG Reserved;
} VXCBD, *PVXCBD;

/* ------------------------------------------------------------------ */
/* Message properties                                                  */
/* ------------------------------------------------------------------ */
/* Variable-length string */
#define VXVS_NULL_TERMINATED (-1)

/* 24 bytes: the 8-byte pointer followed by four VXLONG fields, with no padding. */
typedef struct tagVXCHARV {
  VXPTR VSPtr;
  VXLONG VSOffset;
  VXLONG VSBufSize;
  VXLONG VSLength;
  VXLONG VSCCSID;
} VXCHARV, *PVXCHARV;

/* Property types */
#define VXTYPE_BYTE_STRING 0x00000008
#define VXTYPE_INT32 0x00000040
#define VXTYPE_STRING 0x00000400

/* Create / delete message handle options */
#define VXCMHO_STRUC_ID "CMHO"
#define VXCMHO_VERSION_1 1
#define VXCMHO_DEFAULT_VALIDATION 0x00000000

typedef struct tagVXCMHO {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Options;
} VXCMHO, *PVXCMHO;

#define VXDMHO_STRUC_ID "DMHO"
#define VXDMHO_VERSION_1 1
#define VXDMHO_NONE 0x00000000

typedef struct tagVXDMHO {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Options;
} VXDMHO, *PVXDMHO;

/* Set-property options */
#define VXSMPO_STRUC_ID "SMPO"
#define VXSMPO_VERSION_1 1
#define VXSMPO_NONE 0x00000000

typedef struct tagVXSMPO {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Options;
  VXLONG ValueEncoding;
  VXLONG ValueCCSID;
} VXSMPO, *PVXSMPO;

/* Inquire-property options */
#define VXIMPO_STRUC_ID "IMPO"
#define VXIMPO_VERSION_1 1
#define VXIMPO_NONE 0x00000000
#define VXIMPO_CONVERT_VALUE 0x00000002
#define VXIMPO_CONVERT_TYPE 0x00000020

typedef struct tagVXIMPO {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Options;
  VXLONG RequestedEncoding;
  VXLONG RequestedCCSID;
  VXLONG ReturnedEncoding;
  VXLONG ReturnedCCSID;
  VXLONG Reserved1;
  VXCHARV ReturnedName;
} VXIMPO, *PVXIMPO;

/* Property descriptor */
#define VXPD_STRUC_ID "PD  "
#define VXPD_VERSION_1 1
#define VXPD_NONE 0x00000000
#define VXPD_SUPPORT_OPTIONAL 0x00000001
#define VXPD_NO_CONTEXT 0x00000000
/* VXPD_DEFAULT puts this value into CopyOptions. */
#define VXCOPY_DEFAULT 0x00000016

typedef struct tagVXPD {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Options;
  VXLONG Support;
  VXLONG Context;
  VXLONG CopyOptions;
} VXPD, *PVXPD;

/* Names of the descriptor fields as properties: "Root.VXMD." + field name */
#define VXPROP_MD_PREFIX "Root.VXMD."

/* ------------------------------------------------------------------ */
/* Inquire selectors                                                   */
/* ------------------------------------------------------------------ */
#define VXIA_CODED_CHAR_SET_ID 2
#define VXIA_CURRENT_Q_DEPTH 3
#define VXIA_DEF_PERSISTENCE 5
#define VXIA_DEF_PRIORITY 6
#define VXIA_MAX_Q_DEPTH 15
#define VXIA_MAX_MSG_LENGTH 13
#define VXIA_Q_TYPE 20
#define VXIA_CONFIGURATION_EVENT 51
#define VXIA_COMMAND_EVENT 99
/* The selector values split into two ranges: integer selectors run from 1 to 2000 and character
   selectors from 2001 to 4000. For example, VXCA_Q_NAME is 2016. */
#define VXIA_FIRST 1
#define VXIA_LAST 2000
#define VXCA_DEAD_LETTER_Q_NAME 2006
#define VXCA_Q_MGR_NAME 2015
#define VXCA_Q_NAME 2016
#define VXCA_FIRST 2001
#define VXCA_LAST 4000

#define VXEVR_DISABLED 0
#define VXEVR_ENABLED 1
#define VXEVR_EXCEPTION 2
#define VXEVR_NO_DISPLAY 3

#define VXQT_LOCAL 1
#define VXQT_MODEL 2

/* ------------------------------------------------------------------ */
/* Default initialisers                                                */
/* ------------------------------------------------------------------ */
#define VXMD_DEFAULT                                                        \
  {{'M', 'D', ' ', ' '}, VXMD_VERSION_1, VXRO_NONE, VXMT_DATAGRAM,          \
   VXEI_UNLIMITED, VXFB_NONE, VXENC_NATIVE, VXCCSI_Q_MGR,                   \
   {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, VXPRI_PRIORITY_AS_Q_DEF,       \
   VXPER_PERSISTENCE_AS_Q_DEF, {0}, {0}, 0, {0}, {0}, {0}, {0}, {0},        \
   VXAT_NO_CONTEXT, {0}, {0}, {0}, {0}, {0}, 1, 0, VXMF_NONE,              \
   VXOL_UNDEFINED}

/* A version-1 GMO with no options and a zero WaitInterval. get_next builds a new one for each
   attempt and then sets Options and WaitInterval itself. */
#define VXGMO_DEFAULT                                                       \
  {{'G', 'M', 'O', ' '}, VXGMO_VERSION_1, VXGMO_NONE, 0, 0, 0, {0},         \
   VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID, VXGS_NOT_IN_GROUP,             \
   VXSS_NOT_A_SEGMENT, VXSEG_INHIBITED, ' ', {0}, VXRL_UNDEFINED, 0,        \
   VXHM_NONE}

/* Version 1 with Timeout -1 and null record pointers. reply_error builds a new one per reply, so
   no options carry over between replies. */
#define VXPMO_DEFAULT                                                       \
  {{'P', 'M', 'O', ' '}, VXPMO_VERSION_1, VXPMO_NONE, -1, 0, 0, 0, 0, {0},  \
   {0}, 0, 0, 0, 0, NULL, NULL, VXHM_NONE, VXHM_NONE}

/* Names are zero-filled rather than blank. set_field overwrites ObjectName with the blank-padded
   queue name before each VXOPEN or VXPUT1. */
#define VXOD_DEFAULT                                                        \
  {{'O', 'D', ' ', ' '}, VXOD_VERSION_1, VXOT_Q, {0}, {0}, {0}, {0}, 0, 0, \
   0, 0, 0, 0, NULL, NULL, {0}, {0}, {0}}

#define VXCNO_DEFAULT {{'C', 'N', 'O', ' '}, VXCNO_VERSION_1, VXCNO_NONE, 0, NULL}

#define VXDLH_DEFAULT                                                       \
  {{'D', 'L', 'H', ' '}, VXDLH_VERSION_1, VXRC_NONE, {0}, {0}, VXENC_NATIVE, \
   VXCCSI_Q_MGR, {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, VXAT_NO_CONTEXT, \
   {0}, {0}, {0}}

#define VXSD_DEFAULT {{'S', 'D', ' ', ' '}, VXSD_VERSION_1, VXSD_NONE, {0}}

#define VXCBD_DEFAULT                                                       \
  {{'C', 'B', 'D', ' '}, VXCBD_VERSION_1, VXCBT_MESSAGE_CONSUMER, 0, NULL, \
   NULL, VXCBD_FULL_MSG_LENGTH, 0}

#define VXCBC_DEFAULT                                                       \
  {{'C', 'B', 'C', ' '}, VXCBC_VERSION_1, 0, VXHO_NONE, NULL, VXCC_OK,      \
   VXRC_NONE, VXCS_NONE, 0, 0, 0}

/* A descriptor of a variable string with no buffer, offset, size or length, and character set
   VXCCSI_APPL. */
#define VXCHARV_DEFAULT {NULL, 0, 0, 0, VXCCSI_APPL}

#define VXCMHO_DEFAULT {{'C', 'M', 'H', 'O'}, VXCMHO_VERSION_1, VXCMHO_DEFAULT_VALIDATION}
#define VXDMHO_DEFAULT {{'D', 'M', 'H', 'O'}, VXDMHO_VERSION_1, VXDMHO_NONE}

#define VXSMPO_DEFAULT                                                      \
  {{'S', 'M', 'P', 'O'}, VXSMPO_VERSION_1, VXSMPO_NONE, VXENC_NATIVE,       \
   VXCCSI_APPL}

/* ReturnedEncoding starts as the native encoding, and ReturnedCCSID starts at 0 until a call fills
   it. */
#define VXIMPO_DEFAULT                                                      \
  {{'I', 'M', 'P', 'O'}, VXIMPO_VERSION_1, VXIMPO_NONE, VXENC_NATIVE,       \
   VXCCSI_APPL, VXENC_NATIVE, 0, 0, VXCHARV_DEFAULT}

/* By default a property is optional, has no context, and is copied according to VXCOPY_DEFAULT. */
#define VXPD_DEFAULT                                                        \
  {{'P', 'D', ' ', ' '}, VXPD_VERSION_1, VXPD_NONE, VXPD_SUPPORT_OPTIONAL,  \
   VXPD_NO_CONTEXT, VXCOPY_DEFAULT}

/* ------------------------------------------------------------------ */
/* Calls (libvxm.so, libvxm_r.so)                                      */
/* ------------------------------------------------------------------ */
void VXCONN(const VXCHAR *pQMgrName, PVXHCONN pHconn, PVXLONG pCompCode,
            PVXLONG pReason);
/* Like VXCONN, but it also takes a VXCNO of connect options. */
void VXCONNX(const VXCHAR *pQMgrName, PVXCNO pConnectOpts, PVXHCONN pHconn,
             PVXLONG pCompCode, PVXLONG pReason);
/* Takes the handle by pointer. main calls it even when the open failed, after a successful
   connect. */
void VXDISC(PVXHCONN pHconn, PVXLONG pCompCode, PVXLONG pReason);
void VXOPEN(VXHCONN Hconn, PVXOD pObjDesc, VXLONG Options, PVXHOBJ pHobj,
            PVXLONG pCompCode, PVXLONG pReason);
void VXCLOSE(VXHCONN Hconn, PVXHOBJ pHobj, VXLONG Options, PVXLONG pCompCode,
             PVXLONG pReason);
void VXPUT(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc, PVXPMO pPutMsgOpts,
           VXLONG BufferLength, VXPTR pBuffer, PVXLONG pCompCode,
           PVXLONG pReason);
/* This takes an object descriptor in place of an object handle. That lets reply_error send each
   reply to the queue named in the request without keeping that queue open. */
void VXPUT1(VXHCONN Hconn, PVXOD pObjDesc, PVXMD pMsgDesc, PVXPMO pPutMsgOpts,
            VXLONG BufferLength, VXPTR pBuffer, PVXLONG pCompCode,
            PVXLONG pReason);
/* BufferLength goes in, and the length of the message comes back through pDataLength. get_next
   relies on that length still holding the full size when the message was too big for the buffer. */
void VXGET(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
           VXLONG BufferLength, VXPTR pBuffer, PVXLONG pDataLength,
           PVXLONG pCompCode, PVXLONG pReason);
/* The selectors are returned in order: integer attributes into pIntAttrs and character attributes
   together into the CharAttrLength bytes of pCharAttrs. */
void VXINQ(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount,
           PVXLONG pSelectors, VXLONG IntAttrCount, PVXLONG pIntAttrs,
           VXLONG CharAttrLength, VXCHAR *pCharAttrs, PVXLONG pCompCode,
           PVXLONG pReason);
void VXCMIT(VXHCONN Hconn, PVXLONG pCompCode, PVXLONG pReason);
void VXBACK(VXHCONN Hconn, PVXLONG pCompCode, PVXLONG pReason);
void VXCRTMH(VXHCONN Hconn, PVXCMHO pCrtMsgHOpts, PVXHMSG pHmsg,
             PVXLONG pCompCode, PVXLONG pReason);
void VXDLTMH(VXHCONN Hconn, PVXHMSG pHmsg, PVXDMHO pDltMsgHOpts,
             PVXLONG pCompCode, PVXLONG pReason);
void VXSETMP(VXHCONN Hconn, VXHMSG Hmsg, PVXSMPO pSetPropOpts,
             PVXCHARV pName, PVXPD pPropDesc, VXLONG Type, VXLONG ValueLength,
             VXPTR pValue, PVXLONG pCompCode, PVXLONG pReason);
void VXINQMP(VXHCONN Hconn, VXHMSG Hmsg, PVXIMPO pInqPropOpts,
             PVXCHARV pName, PVXPD pPropDesc, PVXLONG pType,
             VXLONG ValueLength, VXPTR pValue, PVXLONG pDataLength,
             PVXLONG pCompCode, PVXLONG pReason);
void VXCB(VXHCONN Hconn, VXLONG Operation, PVXCBD pCallbackDesc, VXHOBJ Hobj,
          PVXMD pMsgDesc, PVXGMO pGetMsgOpts, PVXLONG pCompCode,
          PVXLONG pReason);
void VXCTL(VXHCONN Hconn, VXLONG Operation, PVXLONG pCompCode,
           PVXLONG pReason);
void VXSUB(VXHCONN Hconn, PVXSD pSubDesc, PVXHOBJ pHobj, PVXHOBJ pHsub,
           PVXLONG pCompCode, PVXLONG pReason);

/* Function types of the calls, as the interface entry-point block and the
 * queuing-call pointer tables hold them. */
typedef void VXCONN_FN(const VXCHAR *, PVXHCONN, PVXLONG, PVXLONG);
/* Each of these function types has the same parameter list as the matching prototype above, so a
   pointer to that call can be stored in a variable of the type. */
typedef void VXCONNX_FN(const VXCHAR *, PVXCNO, PVXHCONN, PVXLONG, PVXLONG);
typedef void VXDISC_FN(PVXHCONN, PVXLONG, PVXLONG);
typedef void VXOPEN_FN(VXHCONN, PVXOD, VXLONG, PVXHOBJ, PVXLONG, PVXLONG);
typedef void VXCLOSE_FN(VXHCONN, PVXHOBJ, VXLONG, PVXLONG, PVXLONG);
typedef void VXPUT_FN(VXHCONN, VXHOBJ, PVXMD, PVXPMO, VXLONG, VXPTR, PVXLONG,
                      PVXLONG);
typedef void VXPUT1_FN(VXHCONN, PVXOD, PVXMD, PVXPMO, VXLONG, VXPTR, PVXLONG,
                       PVXLONG);
typedef void VXGET_FN(VXHCONN, VXHOBJ, PVXMD, PVXGMO, VXLONG, VXPTR, PVXLONG,
                      PVXLONG, PVXLONG);
typedef void VXINQ_FN(VXHCONN, VXHOBJ, VXLONG, PVXLONG, VXLONG, PVXLONG,
                      VXLONG, VXCHAR *, PVXLONG, PVXLONG);
typedef void VXCMIT_FN(VXHCONN, PVXLONG, PVXLONG);
typedef void VXBACK_FN(VXHCONN, PVXLONG, PVXLONG);
typedef void VXSETMP_FN(VXHCONN, VXHMSG, PVXSMPO, PVXCHARV, PVXPD, VXLONG,
                        VXLONG, VXPTR, PVXLONG, PVXLONG);
typedef void VXINQMP_FN(VXHCONN, VXHMSG, PVXIMPO, PVXCHARV, PVXPD, PVXLONG,
                        VXLONG, VXPTR, PVXLONG, PVXLONG, PVXLONG);
typedef void VXCB_FN(VXHCONN, VXLONG, PVXCBD, VXHOBJ, PVXMD, PVXGMO, PVXLONG,
                     PVXLONG);
typedef void VXSUB_FN(VXHCONN, PVXSD, PVXHOBJ, PVXHOBJ, PVXLONG, PVXLONG);

#ifdef __cplusplus
}
#endif

/* ------------------------------------------------------------------ */
/* Fixed sizes and offsets                                             */
/* ------------------------------------------------------------------ */
#ifdef __cplusplus
#define VX_STATIC_ASSERT(c, m) static_assert(c, m)
#else
/* C code gets the C11 keyword and C++ gets static_assert, so the checks below work in both
   languages. */
#define VX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* The pointer-bearing lengths (VXPMO 160, VXOD 208, VXCNO 24 and VXCHARV 24) add up only when a
   pointer is 8 bytes. */
VX_STATIC_ASSERT(sizeof(void *) == 8, "64-bit only");
VX_STATIC_ASSERT(sizeof(VXMD) == VXMD_LENGTH_2, "VXMD v2 size");
VX_STATIC_ASSERT(offsetof(VXMD, Encoding) == 24, "VXMD.Encoding");
VX_STATIC_ASSERT(offsetof(VXMD, CodedCharSetId) == 28, "VXMD.CodedCharSetId");
VX_STATIC_ASSERT(offsetof(VXMD, Format) == 32, "VXMD.Format");
VX_STATIC_ASSERT(offsetof(VXMD, MsgId) == 48, "VXMD.MsgId");
VX_STATIC_ASSERT(offsetof(VXMD, CorrelId) == 72, "VXMD.CorrelId");
VX_STATIC_ASSERT(offsetof(VXMD, UserIdentifier) == 196, "VXMD.UserIdentifier");
VX_STATIC_ASSERT(offsetof(VXMD, PutApplType) == 272, "VXMD.PutApplType");
/* GroupId beginning at 324 shows that the version-1 descriptor is an exact prefix of version 2. */
VX_STATIC_ASSERT(offsetof(VXMD, GroupId) == VXMD_LENGTH_1, "VXMD v1 size");
VX_STATIC_ASSERT(offsetof(VXMD, OriginalLength) == 360, "VXMD.OriginalLength");

VX_STATIC_ASSERT(sizeof(VXGMO) == VXGMO_LENGTH_4, "VXGMO v4 size");
VX_STATIC_ASSERT(offsetof(VXGMO, Options) == 8, "VXGMO.Options");
VX_STATIC_ASSERT(offsetof(VXGMO, ResolvedQName) == 24, "VXGMO.ResolvedQName");
VX_STATIC_ASSERT(offsetof(VXGMO, MatchOptions) == VXGMO_LENGTH_1, "VXGMO v1 size");
VX_STATIC_ASSERT(offsetof(VXGMO, MsgToken) == VXGMO_LENGTH_2, "VXGMO v2 size");
VX_STATIC_ASSERT(offsetof(VXGMO, ReturnedLength) == 96, "VXGMO.ReturnedLength");
/* Reserved2 at 100 fills the gap before the 8-byte MsgHandle at 104. */
VX_STATIC_ASSERT(offsetof(VXGMO, Reserved2) == VXGMO_LENGTH_3, "VXGMO v3 size");
VX_STATIC_ASSERT(offsetof(VXGMO, MsgHandle) == 104, "VXGMO.MsgHandle");

VX_STATIC_ASSERT(sizeof(VXPMO) == VXPMO_LENGTH_3, "VXPMO v3 size");
VX_STATIC_ASSERT(offsetof(VXPMO, RecsPresent) == VXPMO_LENGTH_1, "VXPMO v1 size");
VX_STATIC_ASSERT(offsetof(VXPMO, OriginalMsgHandle) == VXPMO_LENGTH_2, "VXPMO v2 size");

VX_STATIC_ASSERT(sizeof(VXOD) == VXOD_LENGTH_3, "VXOD v3 size");
VX_STATIC_ASSERT(offsetof(VXOD, ObjectName) == 12, "VXOD.ObjectName");
/* The version-2 fields begin right after the 168 bytes of version 1. */
VX_STATIC_ASSERT(offsetof(VXOD, RecsPresent) == VXOD_LENGTH_1, "VXOD v1 size");
VX_STATIC_ASSERT(offsetof(VXOD, AlternateSecurityId) == VXOD_LENGTH_2, "VXOD v2 size");
VX_STATIC_ASSERT(sizeof(VXOR) == 96, "VXOR size");
VX_STATIC_ASSERT(sizeof(VXRR) == 8, "VXRR size");

VX_STATIC_ASSERT(offsetof(VXCNO, ClientConnOffset) == VXCNO_LENGTH_1, "VXCNO v1 size");
VX_STATIC_ASSERT(sizeof(VXCNO) == VXCNO_LENGTH_2, "VXCNO v2 size");

/* 172 bytes, with each field at the offset worked out from the 4-byte integers and fixed arrays
   above. */
VX_STATIC_ASSERT(sizeof(VXDLH) == VXDLH_CURRENT_LENGTH, "VXDLH size");
VX_STATIC_ASSERT(offsetof(VXDLH, Reason) == 8, "VXDLH.Reason");
VX_STATIC_ASSERT(offsetof(VXDLH, DestQName) == 12, "VXDLH.DestQName");
VX_STATIC_ASSERT(offsetof(VXDLH, DestQMgrName) == 60, "VXDLH.DestQMgrName");
VX_STATIC_ASSERT(offsetof(VXDLH, Encoding) == 108, "VXDLH.Encoding");
VX_STATIC_ASSERT(offsetof(VXDLH, CodedCharSetId) == 112, "VXDLH.CodedCharSetId");
VX_STATIC_ASSERT(offsetof(VXDLH, Format) == 116, "VXDLH.Format");
VX_STATIC_ASSERT(offsetof(VXDLH, PutApplType) == 124, "VXDLH.PutApplType");
VX_STATIC_ASSERT(offsetof(VXDLH, PutApplName) == 128, "VXDLH.PutApplName");
VX_STATIC_ASSERT(offsetof(VXDLH, PutDate) == 156, "VXDLH.PutDate");
VX_STATIC_ASSERT(offsetof(VXDLH, PutTime) == 164, "VXDLH.PutTime");

VX_STATIC_ASSERT(offsetof(VXHDR, StrucLength) == 8, "VXHDR.StrucLength");
VX_STATIC_ASSERT(offsetof(VXHDR, Encoding) == 12, "VXHDR.Encoding");
VX_STATIC_ASSERT(offsetof(VXHDR, CodedCharSetId) == 16, "VXHDR.CodedCharSetId");
VX_STATIC_ASSERT(offsetof(VXHDR, Format) == 20, "VXHDR.Format");
/* A 28-byte prefix, as the 4-byte fields and the 8-byte Format add up. */
VX_STATIC_ASSERT(sizeof(VXHDR) == 28, "VXHDR size");

/* The pointer plus four VXLONG fields gives 24 bytes. */
VX_STATIC_ASSERT(sizeof(VXCHARV) == 24, "VXCHARV size");

#endif /* VX_VXC_H */
