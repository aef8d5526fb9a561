/*
 * vxxc.h - VX API-exit interface: exit parameter block and context, the
 * registration call VXXEP (libvxmzf.so, libvxmzf_r.so), exit function
 * signatures, the data-conversion block and calls, and the internal blocks
 * that lead from a configuration handle to the queue manager's value query.
 */
#ifndef VX_VXXC_H
#define VX_VXXC_H

#include <vx/vxc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Exit parameter block and exit context                               */
/* ------------------------------------------------------------------ */
#define VXAXP_STRUC_ID "AXP "
#define VXAXP_VERSION_1 1
#define VXAXP_VERSION_2 2 /* with ExitInfoName */
#define VX_EXIT_USER_AREA_LENGTH 16
#define VX_EXIT_INFO_NAME_LENGTH 48

/* Exit identifiers */
#define VXXT_API_EXIT 2
#define VXXT_API_CROSSING_EXIT 1

/* Exit reasons */
#define VXXR_BEFORE 1
#define VXXR_AFTER 2
#define VXXR_CONNECTION 3

/* Exit functions */
#define VXXF_INIT 1
#define VXXF_TERM 2
#define VXXF_CONN 3
#define VXXF_CONNX 4
#define VXXF_DISC 5
#define VXXF_OPEN 6
#define VXXF_CLOSE 7
#define VXXF_PUT1 8
#define VXXF_PUT 9
#define VXXF_GET 10
#define VXXF_DATA_CONV_ON_GET 11
#define VXXF_CB 19
#define VXXF_CALLBACK 21
#define VXXF_SUB 22

/* ExitResponse */
#define VXXCC_OK 0
#define VXXCC_FAILED (-8)
#define VXXCC_SKIP_FUNCTION (-2)
#define VXXCC_SUPPRESS_FUNCTION (-1)

/* ExitResponse2 */
#define VXXR2_DEFAULT_CONTINUATION 0
#define VXXR2_SUPPRESS_EXIT 16

/* Environments of the exit context */
#define VXXE_APPLICATION 0
#define VXXE_CHANNEL_AGENT 1
#define VXXE_CHANNEL_AGENT_SERVER 2
#define VXXE_COMMAND_SERVER 3
#define VXXE_COMMAND_CONSOLE 4

/* Reasons of the exit driver and of VXXEP */
#define VXRC_API_EXIT_LOAD_ERROR 2183 /* an exit module or function cannot load */
#define VXRC_HCONFIG_ERROR 2280       /* VXXEP outside an initialisation exit */
#define VXRC_FUNCTION_ERROR 2281      /* VXXEP for an unknown function */
#define VXRC_EXIT_REASON_ERROR 2377   /* VXXEP for an unknown exit reason */

/* Handle to the exit configuration (the VXIEP block in binding mode 1). */
typedef VXPTR VXHCONFIG;

typedef struct tagVXAXP {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG ExitId;
  VXLONG ExitReason;
  VXLONG ExitResponse;
  VXLONG ExitResponse2;
  VXLONG Function;
  VXLONG Reserved;
  VXBYTE ExitUserArea[16];
  VXCHAR QMgrName[48];
  VXHCONFIG Hconfig;
  /* Version 2: the Name of the exit's ApiExit stanza, blank padded. */
  VXCHAR ExitInfoName[VX_EXIT_INFO_NAME_LENGTH];
} VXAXP, *PVXAXP;

#define VXAXC_STRUC_ID "AXC "
#define VXAXC_VERSION_1 1

typedef struct tagVXAXC {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG Environment;
  VXCHAR ApplName[28];
} VXAXC, *PVXAXC;

/* ------------------------------------------------------------------ */
/* Exit function signatures (all arguments by address)                 */
/* ------------------------------------------------------------------ */
typedef void VX_INIT_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                          PVXLONG pCompCode, PVXLONG pReason);
typedef void VX_CONNX_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                           VXCHAR *pQMgrName, PVXCNO *ppConnectOpts,
                           PVXHCONN *ppHconn, PVXLONG pCompCode,
                           PVXLONG pReason);
typedef void VX_DISC_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                          PVXHCONN *ppHconn, PVXLONG pCompCode,
                          PVXLONG pReason);
typedef void VX_OPEN_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                          PVXHCONN pHconn, PVXOD *ppObjDesc, PVXLONG pOptions,
                          PVXHOBJ *ppHobj, PVXLONG pCompCode, PVXLONG pReason);
typedef void VX_CLOSE_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                           PVXHCONN pHconn, PVXHOBJ *ppHobj, PVXLONG pOptions,
                           PVXLONG pCompCode, PVXLONG pReason);
typedef void VX_PUT1_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                          PVXHCONN pHconn, PVXOD *ppObjDesc, PVXMD *ppMsgDesc,
                          PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength,
                          VXPTR *ppBuffer, PVXLONG pCompCode, PVXLONG pReason);
typedef void VX_PUT_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                         PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                         PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength,
                         VXPTR *ppBuffer, PVXLONG pCompCode, PVXLONG pReason);
typedef void VX_GET_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                         PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                         PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength,
                         VXPTR *ppBuffer, PVXLONG *ppDataLength,
                         PVXLONG pCompCode, PVXLONG pReason);
typedef void VX_CB_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                        PVXHCONN pHconn, PVXLONG pOperation,
                        PVXCBD *ppCallbackDesc, PVXHOBJ pHobj,
                        PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
                        PVXLONG pCompCode, PVXLONG pReason);
typedef void VX_CALLBACK_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                              PVXHCONN pHconn, PVXMD *ppMsgDesc,
                              PVXGMO *ppGetMsgOpts, VXPTR *ppBuffer,
                              PVXCBC *ppCallbackContext);
typedef void VX_SUB_EXIT(PVXAXP pExitParms, PVXAXC pExitContext,
                         PVXHCONN pHconn, PVXSD *ppSubDesc, PVXHOBJ *ppHobj,
                         PVXHOBJ *ppHsub, PVXLONG pCompCode, PVXLONG pReason);

/* Any exit function, as VXXEP receives it; cast to the type of its row. */
typedef void (*PVXFUNC)(void);

/*
 * Registers EntryPoint as the exit function for (ExitReason, Function) of
 * the connection that Hconfig (or the initialising thread) identifies.
 * Scalars pass by value. CC 0 on success; a pair registered again replaces
 * the earlier entry.
 */
void VXXEP(VXHCONFIG Hconfig, VXLONG ExitReason, VXLONG Function,
           PVXFUNC EntryPoint, VXPTR pReserved, PVXLONG pCompCode,
           PVXLONG pReason);
typedef void VXXEP_FN(VXHCONFIG, VXLONG, VXLONG, PVXFUNC, VXPTR, PVXLONG,
                      PVXLONG);

/* ------------------------------------------------------------------ */
/* Data conversion                                                     */
/* ------------------------------------------------------------------ */
#define VXDXP_STRUC_ID "DXP "
#define VXDXP_VERSION_1 1

#define VXXDR_OK 0
#define VXXDR_CONVERSION_FAILED 1

typedef struct tagVXDXP {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG ExitOptions;
  VXLONG AppOptions;
  VXLONG Encoding;
  VXLONG CodedCharSetId;
  VXLONG DataLength;
  VXLONG CompCode;
  VXLONG Reason;
  VXLONG ExitResponse;
  VXHCONN Hconn;
} VXDXP, *PVXDXP;

#define VXDXP_DEFAULT                                                        \
  {{'D', 'X', 'P', ' '}, VXDXP_VERSION_1, 0, 0, VXENC_NATIVE, VXCCSI_Q_MGR, \
   0, VXCC_OK, VXRC_NONE, VXXDR_OK, 0}

/* VXXCNVC options */
#define VXDCC_DEFAULT_CONVERSION 0x00000001
#define VXDCC_FILL_TARGET_BUFFER 0x00000002
#define VXDCC_NONE 0x00000000

void VXXCNVC(VXHCONN Hconn, VXLONG Options, VXLONG SourceCCSID,
             VXLONG SourceLength, VXCHAR *pSourceBuffer, VXLONG TargetCCSID,
             VXLONG TargetLength, VXCHAR *pTargetBuffer, PVXLONG pDataLength,
             PVXLONG pCompCode, PVXLONG pReason);
void VXXDX(PVXDXP pDataConvExitParms, PVXMD pMsgDesc, VXLONG InBufferLength,
           VXPTR pInBuffer, VXLONG OutBufferLength, VXPTR pOutBuffer);
typedef void VXXCNVC_FN(VXHCONN, VXLONG, VXLONG, VXLONG, VXCHAR *, VXLONG,
                        VXLONG, VXCHAR *, PVXLONG, PVXLONG, PVXLONG);
typedef void VXXDX_FN(PVXDXP, PVXMD, VXLONG, VXPTR, VXLONG, VXPTR);

/* ------------------------------------------------------------------ */
/* Interface entry-point block and the internal chain behind it        */
/*   exit block "ZSAX" @16 -> connection block "ZSTP" ("RVXC")         */
/*   connection block @24  -> interface entry-point block "IEP "       */
/*   IEP block @16         -> internal entry-point block "ZIEP"        */
/*   ZIEP block @56        -> service table                            */
/* ------------------------------------------------------------------ */
#define VXIEP_STRUC_ID "IEP "
#define VXIEP_VERSION_1 1
#define VXZSAX_STRUC_ID "ZSAX"
#define VXZSTP_STRUC_ID "ZSTP"
#define VXZSTP_STRUC_ID_VARIANT "RVXC"
#define VXZIEP_STRUC_ID "ZIEP"

/* Service-table value query: value 41 writes the toolkit installation
 * directory, zero-terminated, into buf (capacity *size) and returns 0. */
typedef VXLONG VXSVC_VALUE_QUERY_FN(VXLONG value, char *buf, int16_t *size);
#define VXSVC_VALUE_TOOLKIT_DIR 41
#define VXSVC_ENTRY_VALUE_QUERY 13
#define VXSVC_ENTRY_VALUE_QUERY_R 15
#define VXSVC_ENTRY_COUNT 16

typedef VXLONG VXSVC_STUB_FN(void);
typedef union tagVXSVCENTRY {
  VXSVC_VALUE_QUERY_FN *ValueQuery;
  VXSVC_STUB_FN *Stub;
} VXSVCENTRY;

typedef struct tagVXZIEP {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG StrucLength;
  VXLONG Reserved1;
  VXPTR Reserved2[5];
  VXSVCENTRY *ServiceTable;
} VXZIEP, *PVXZIEP;

typedef struct tagVXIEP {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG StrucLength;
  VXLONG Reserved1;
  PVXZIEP Ziep;
  VXPTR Reserved; /* value-query reference: the exit block "ZSAX" */
  VXXEP_FN *XEP;
  VXCONN_FN *Conn;
  VXCONNX_FN *Connx;
  VXDISC_FN *Disc;
  VXOPEN_FN *Open;
  VXCLOSE_FN *Close;
  VXPUT_FN *Put;
  VXPUT1_FN *Put1;
  VXGET_FN *Get;
  VXINQ_FN *Inq;
  VXCMIT_FN *Cmit;
  VXBACK_FN *Back;
  VXSETMP_FN *Setmp;
  VXINQMP_FN *Inqmp;
  VXXDX_FN *Xdx;
  VXXCNVC_FN *Xcnvc;
} VXIEP, *PVXIEP;

typedef struct tagVXZSTP {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG StrucLength;
  VXLONG Reserved1;
  VXPTR Reserved2;
  PVXIEP Iep;
} VXZSTP, *PVXZSTP;

typedef struct tagVXZSAX {
  VXCHAR StrucId[4];
  VXLONG Version;
  VXLONG StrucLength;
  VXLONG Reserved1;
  PVXZSTP Connection;
} VXZSAX, *PVXZSAX;

#ifdef __cplusplus
}
#endif

VX_STATIC_ASSERT(offsetof(VXAXP, ExitUserArea) == 32, "VXAXP.ExitUserArea");
VX_STATIC_ASSERT(offsetof(VXAXP, QMgrName) == 48, "VXAXP.QMgrName");
VX_STATIC_ASSERT(offsetof(VXAXP, Hconfig) == 96, "VXAXP.Hconfig");
VX_STATIC_ASSERT(offsetof(VXAXP, ExitInfoName) == 104, "VXAXP.ExitInfoName");
VX_STATIC_ASSERT(sizeof(VXAXP) == 152, "VXAXP size");
VX_STATIC_ASSERT(sizeof(VXAXC) == 40, "VXAXC size");
VX_STATIC_ASSERT(sizeof(VXDXP) == 44, "VXDXP size");
VX_STATIC_ASSERT(offsetof(VXZSAX, Connection) == 16, "ZSAX -> ZSTP at 16");
VX_STATIC_ASSERT(offsetof(VXZSTP, Iep) == 24, "ZSTP -> IEP at 24");
VX_STATIC_ASSERT(offsetof(VXIEP, Ziep) == 16, "IEP -> ZIEP at 16");
VX_STATIC_ASSERT(offsetof(VXIEP, Reserved) == 24, "IEP reserved pointer");
VX_STATIC_ASSERT(offsetof(VXIEP, XEP) == 32, "IEP VXXEP entry");
VX_STATIC_ASSERT(sizeof(VXIEP) == 32 + 16 * 8, "IEP entries");
VX_STATIC_ASSERT(offsetof(VXZIEP, ServiceTable) == 56, "ZIEP -> table at 56");
VX_STATIC_ASSERT(sizeof(VXSVCENTRY) == 8, "service-table entry");

#endif /* VX_VXXC_H */
