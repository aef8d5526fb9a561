/*
 * The exits around each call. The driver keeps the arguments in its own
 * variables and hands the exits their addresses, so the call uses what the
 * before functions left and the application gets codes, lengths and
 * structures as the after functions left them. Before functions see CC 0
 * and reason 0. The connection stays locked for the whole crossing (one
 * exit call per connection at a time); calls the exits make on it nest.
 */
#include "vxm_consumer.h"
#include "vxm_exit.h"
#include "vxm_names.h"
#include "vxm_sub.h"

namespace vxm {

template <class F>
static F *as(PVXFUNC fn) {
  return reinterpret_cast<F *>(fn);
}

void vxm_get_plain(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXGMO gmo, VXLONG len, VXPTR buf,
                   PVXLONG pDataLength, PVXLONG pCC, PVXLONG pRC) {
  VXLONG reqEncoding = md != nullptr ? md->Encoding : VXENC_NATIVE;
  VXLONG reqCcsid = md != nullptr ? md->CodedCharSetId : VXCCSI_Q_MGR;
  vxm_get_retrieve(hconn, hobj, md, gmo, len, buf, pDataLength, pCC, pRC);
  vxm_get_convert(hconn, md, gmo, reqEncoding, reqCcsid, len, buf, pDataLength, pCC, pRC);
}

/* The exits of a held connection; none when it is not held. */
static ExitChain *exits_of(const ConnRef &hold) { return hold ? hold->exits.get() : nullptr; }

/* The held connection when the call is still to be made on it (the exits
 * may have named another), else null: the call then looks hconn up. */
static Connection *held(const ConnRef &hold, VXHCONN hconn) {
  return hold && hold->open && hold->hconn == hconn ? hold.get() : nullptr;
}

/* Connect: the initialisation functions, the connect-after functions. A
 * connect whose exits fail it leaves no connection behind. */
void vxm_exit_conn(VXLONG function, const VXCHAR *qmName, PVXCNO cno, PVXHCONN pHconn,
                   Flavour flavour, PVXLONG pCC, PVXLONG pRC) {
  if (vxm_exit_mark()) return vxm_connect(qmName, cno, pHconn, flavour, pCC, pRC);
  VXHCONN hconn = VXHC_UNUSABLE_HCONN;
  VXLONG cc = VXCC_OK, rc = VXRC_NONE;
  vxm_connect(qmName, cno, &hconn, flavour, &cc, &rc);
  if (cc == VXCC_FAILED) return vxm_set_codes(pCC, pRC, cc, rc);
  Crossing x;
  {
    ConnRef hold = vxm_conn_acquire(hconn);
    if (hold) vxm_exit_initialise(*hold.get(), &cc, &rc);
    if (cc != VXCC_FAILED && vxm_exit_begin(x, exits_of(hold), hold.get())) {
      VXCHAR name[VX_Q_MGR_NAME_LENGTH];
      vxm_set_field_blank(name, sizeof name, hold->qmName);
      PVXCNO opts = cno;
      PVXHCONN phconn = &hconn;
      x.reachedEnd = x.chain->slots.data() + x.chain->slots.size();
      vxm_exit_run(x, VXXR_AFTER, function, [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx) {
        as<VX_CONNX_EXIT>(fn)(p, ctx, name, &opts, &phconn, &cc, &rc);
      });
      if (x.gone && cc != VXCC_FAILED) vxm_set_codes(&cc, &rc, VXCC_FAILED, VXRC_HCONN_ERROR);
    }
  }
  if (cc == VXCC_FAILED) {
    VXLONG dcc, drc;
    if (!x.gone) vxm_disconnect(&hconn, &dcc, &drc);
    hconn = VXHC_UNUSABLE_HCONN;
  }
  if (pHconn != nullptr) *pHconn = hconn;
  vxm_set_codes(pCC, pRC, cc, rc);
}

void vxm_exit_disc(PVXHCONN pHconn, PVXLONG pCC, PVXLONG pRC) {
  if (pHconn == nullptr) return vxm_disconnect(pHconn, pCC, pRC);
  vxm_consumer_forget(*pHconn);
  ConnRef hold = vxm_conn_acquire(*pHconn);
  Crossing x;
  if (!vxm_exit_begin(x, exits_of(hold), hold.get())) {
    hold = ConnRef();
    return vxm_disconnect(pHconn, pCC, pRC);
  }
  VXHCONN original = *pHconn, hconn = original;
  VXLONG cc = VXCC_OK, rc = VXRC_NONE;
  PVXHCONN phconn = &hconn;
  auto invoke = [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx) {
    as<VX_DISC_EXIT>(fn)(p, ctx, &phconn, &cc, &rc);
  };
  vxm_exit_before(x, VXXF_DISC, invoke);
  if (!x.skipCall) vxm_disconnect(phconn, &cc, &rc);
  vxm_exit_run(x, VXXR_AFTER, VXXF_DISC, invoke);
  *pHconn = *phconn;
  vxm_set_codes(pCC, pRC, cc, rc);
}

/* Before functions, the call unless one skipped it, after functions, with
 * the connection held throughout. args(fn, parms, context, pCC, pRC) calls
 * an exit function with the crossing's codes; call(hold, x, invoke, pCC,
 * pRC) makes the call itself, with x null when no exit is driven (invoke
 * runs an exit function with the crossing's codes). */
template <class Args, class Call>
static void cross(VXHCONN hconn, VXLONG function, const Args &args, const Call &call,
                  PVXLONG pCC, PVXLONG pRC) {
  const ConnRef hold = vxm_conn_acquire(hconn);
  Crossing x;
  VXLONG cc = VXCC_OK, rc = VXRC_NONE;
  auto invoke = [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx) { args(fn, p, ctx, &cc, &rc); };
  if (!vxm_exit_begin(x, exits_of(hold), hold.get())) return call(hold, nullptr, invoke, pCC, pRC);
  vxm_exit_before(x, function, invoke);
  if (!x.skipCall) call(hold, &x, invoke, &cc, &rc);
  vxm_exit_run(x, VXXR_AFTER, function, invoke);
  vxm_set_codes(pCC, pRC, cc, rc);
}

void vxm_exit_open(VXHCONN hconn, PVXOD od, VXLONG options, PVXHOBJ pHobj, PVXLONG pCC,
                   PVXLONG pRC) {
  cross(
      hconn, VXXF_OPEN,
      [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx, PVXLONG cc, PVXLONG rc) {
        as<VX_OPEN_EXIT>(fn)(p, ctx, &hconn, &od, &options, &pHobj, cc, rc);
      },
      [&](const ConnRef &, Crossing *, const auto &, PVXLONG cc, PVXLONG rc) {
        vxm_open(hconn, od, options, pHobj, cc, rc);
      },
      pCC, pRC);
}

void vxm_exit_close(VXHCONN hconn, PVXHOBJ pHobj, VXLONG options, PVXLONG pCC, PVXLONG pRC) {
  cross(
      hconn, VXXF_CLOSE,
      [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx, PVXLONG cc, PVXLONG rc) {
        as<VX_CLOSE_EXIT>(fn)(p, ctx, &hconn, &pHobj, &options, cc, rc);
      },
      [&](const ConnRef &, Crossing *, const auto &, PVXLONG cc, PVXLONG rc) {
        vxm_close(hconn, pHobj, options, cc, rc);
      },
      pCC, pRC);
}

void vxm_exit_put(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXPMO pmo, VXLONG len, VXPTR buf,
                  PVXLONG pCC, PVXLONG pRC) {
  cross(
      hconn, VXXF_PUT,
      [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx, PVXLONG cc, PVXLONG rc) {
        as<VX_PUT_EXIT>(fn)(p, ctx, &hconn, &hobj, &md, &pmo, &len, &buf, cc, rc);
      },
      [&](const ConnRef &hold, Crossing *, const auto &, PVXLONG cc, PVXLONG rc) {
        if (Connection *c = held(hold, hconn)) return vxm_put(*c, hobj, md, pmo, len, buf, cc, rc);
        vxm_put(hconn, hobj, md, pmo, len, buf, cc, rc);
      },
      pCC, pRC);
}

void vxm_exit_put1(VXHCONN hconn, PVXOD od, PVXMD md, PVXPMO pmo, VXLONG len, VXPTR buf,
                   PVXLONG pCC, PVXLONG pRC) {
  cross(
      hconn, VXXF_PUT1,
      [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx, PVXLONG cc, PVXLONG rc) {
        as<VX_PUT1_EXIT>(fn)(p, ctx, &hconn, &od, &md, &pmo, &len, &buf, cc, rc);
      },
      [&](const ConnRef &, Crossing *, const auto &, PVXLONG cc, PVXLONG rc) {
        vxm_put1(hconn, od, md, pmo, len, buf, cc, rc);
      },
      pCC, pRC);
}

/* Get: before 10; retrieval; before 11 whatever the retrieval gave; the
 * conversion (unless an exit 11 skipped it); after 10. */
void vxm_exit_get(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXGMO gmo, VXLONG len, VXPTR buf,
                  PVXLONG pDataLength, PVXLONG pCC, PVXLONG pRC) {
  PVXLONG pdl = pDataLength;
  cross(
      hconn, VXXF_GET,
      [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx, PVXLONG cc, PVXLONG rc) {
        as<VX_GET_EXIT>(fn)(p, ctx, &hconn, &hobj, &md, &gmo, &len, &buf, &pdl, cc, rc);
      },
      [&](const ConnRef &hold, Crossing *x, const auto &invoke, PVXLONG cc, PVXLONG rc) {
        VXLONG reqEncoding = md != nullptr ? md->Encoding : VXENC_NATIVE;
        VXLONG reqCcsid = md != nullptr ? md->CodedCharSetId : VXCCSI_Q_MGR;
        if (Connection *c = held(hold, hconn))
          vxm_get_retrieve(*c, hobj, md, gmo, len, buf, pdl, cc, rc);
        else
          vxm_get_retrieve(hconn, hobj, md, gmo, len, buf, pdl, cc, rc);
        if (x == nullptr || vxm_exit_run(*x, VXXR_BEFORE, VXXF_DATA_CONV_ON_GET, invoke))
          vxm_get_convert(hconn, md, gmo, reqEncoding, reqCcsid, len, buf, pdl, cc, rc);
      },
      pCC, pRC);
}

void vxm_exit_cb(VXHCONN hconn, VXLONG operation, PVXCBD cbd, VXHOBJ hobj, PVXMD md,
                 PVXGMO gmo, PVXLONG pCC, PVXLONG pRC) {
  cross(
      hconn, VXXF_CB,
      [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx, PVXLONG cc, PVXLONG rc) {
        as<VX_CB_EXIT>(fn)(p, ctx, &hconn, &operation, &cbd, &hobj, &md, &gmo, cc, rc);
      },
      [&](const ConnRef &, Crossing *, const auto &, PVXLONG cc, PVXLONG rc) {
        vxm_cb(hconn, operation, cbd, hobj, md, gmo, cc, rc);
      },
      pCC, pRC);
}

void vxm_exit_sub(VXHCONN hconn, PVXSD sd, PVXHOBJ pHobj, PVXHOBJ pHsub, PVXLONG pCC,
                  PVXLONG pRC) {
  cross(
      hconn, VXXF_SUB,
      [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx, PVXLONG cc, PVXLONG rc) {
        as<VX_SUB_EXIT>(fn)(p, ctx, &hconn, &sd, &pHobj, &pHsub, cc, rc);
      },
      [&](const ConnRef &, Crossing *, const auto &, PVXLONG cc, PVXLONG rc) {
        vxm_sub(hconn, sd, pHobj, pHsub, cc, rc);
      },
      pCC, pRC);
}

}  // namespace vxm
