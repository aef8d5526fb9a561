/* VXXCNVC and VXXDX between an ASCII family, UTF-8 and EBCDIC code pages,
 * with their failure reasons and fault hooks. */
#include <gtest/gtest.h>

#include <vx/vxxc.h>

#include "vxtest_qm.h"

using vxtest::Conn;

namespace {

// Each test gets its own temporary queue manager. Because c is declared after qm, the connection
// is built after it and destroyed before it.
class Conversion : public ::testing::Test {
 protected:
  vxtest::TempQm qm;
  Conn c{qm};
};

TEST_F(Conversion, CharacterStrings) {
  struct Case {
    VXLONG options, from;
    std::string in;
    VXLONG to, targetLength;
    VXLONG cc, rc;
    std::string out; /* the whole target */
    VXLONG dataLength;
  };
  // With the fill option, the bytes after the converted data are padded. For example, 819 to 37
  // with target length 4 writes 4 bytes while dataLength stays 2.
  const VXLONG fill = VXDCC_DEFAULT_CONVERSION | VXDCC_FILL_TARGET_BUFFER;
  // "Hello" into a 3-byte target gives cc 1, rc 2120 and the first 3 converted bytes. Unknown
  // CCSIDs 9999 or 4242 give cc 2 and leave the target as "..".
  const Case cases[] = {
      {0, 819, "Hello", 500, 5, 0, 0, "\xC8\x85\x93\x93\x96", 5},
      {0, 1047, "\xC8\x89", 1208, 2, 0, 0, "Hi", 2},
      {0, 1208, "caf\xC3\xA9", 819, 4, 0, 0, "caf\xE9", 4},
      {0, 850, "caf\x82", 1208, 5, 0, 0, "caf\xC3\xA9", 5},
      {0, 37, "\xC1\xC2", 37, 2, 0, 0, "\xC1\xC2", 2},
      {0, 0, "Hi", 37, 2, 0, 0, "\xC8\x89", 2}, /* 0: the queue manager's (UTF-8) */
      {fill, 819, "Hi", 37, 4, 0, 0, "\xC8\x89\x40\x40", 2},
      {fill, 37, "\xC8\x89", 819, 4, 0, 0, "Hi  ", 2},
      {0, 819, "Hello", 1047, 3, 1, 2120, "\xC8\x85\x93", 3},
      {0, 819, "Hi", 9999, 2, 2, 2119, "..", 0},
      {0, 4242, "Hi", 819, 2, 2, 2119, "..", 0},
  };
  for (const Case &k : cases) {
    // The target is pre-filled with '.' so bytes the call did not write stay visible in the
    // comparison.
    std::string target(static_cast<size_t>(k.targetLength), '.');
    // cc and rc start at -1, so a call that never sets them cannot match any expected value.
    VXLONG dataLength = 0, cc = -1, rc = -1;
    // The input is copied because the call takes a non-const char pointer.
    std::string in = k.in;
    VXXCNVC(c.h(), k.options, k.from, static_cast<VXLONG>(in.size()), &in[0], k.to,
            k.targetLength, &target[0], &dataLength, &cc, &rc);
    EXPECT_EQ(cc, k.cc) << k.from << "->" << k.to;
    EXPECT_EQ(rc, k.rc) << k.from << "->" << k.to;
    EXPECT_EQ(target, k.out) << k.from << "->" << k.to;
    // dataLength is asserted only when the call did not fail.
    if (cc != VXCC_FAILED) {
      EXPECT_EQ(dataLength, k.dataLength) << k.from << "->" << k.to;
    }
  }
}

TEST_F(Conversion, UnsupportedPairHookAndBadArguments) {
  // The ccsid hook targets only the 819/500 pair; the 819/37 call below still converts.
  ASSERT_EQ(qm.adm({"hook", qm.name(), "fault", "ccsid", "call=819/500"}).status, 0);
  char in[] = "Hi", out[2];
  VXLONG len, cc, rc;
  VXXCNVC(c.h(), 0, 819, 2, in, 500, 2, out, &len, &cc, &rc);
  EXPECT_EQ(cc, VXCC_FAILED);
  EXPECT_EQ(rc, VXRC_NOT_CONVERTED);
  VXXCNVC(c.h(), 0, 819, 2, in, 37, 2, out, &len, &cc, &rc);
  EXPECT_EQ(cc, VXCC_OK) << "other pairs still convert";
  // A negative source length and a handle value that is not a connection each give their own
  // reason. cc is not asserted in these two calls.
  VXXCNVC(c.h(), 0, 819, -1, in, 37, 2, out, &len, &cc, &rc);
  EXPECT_EQ(rc, VXRC_BUFFER_ERROR);
  VXXCNVC(4711, 0, 819, 2, in, 37, 2, out, &len, &cc, &rc);
  EXPECT_EQ(rc, VXRC_HCONN_ERROR);
}

/* A connection keeps the fault hooks it has seen until the store changes:
 * hooks set and cleared by another process count from its next call. */
TEST_F(Conversion, HooksSetAndClearedWhileConnected) {
  // Converts the 2-byte string from 819 to 500 through VXXDX on the open connection and returns
  // block.Reason.
  auto dx = [&] {
    VXDXP block = VXDXP_DEFAULT;
    block.CodedCharSetId = 500;
    block.Hconn = c.h();
    VXMD md = VXMD_DEFAULT;
    memcpy(md.Format, VXFMT_STRING, 8);
    md.CodedCharSetId = 819;
    char in[] = "Hi", out[2];
    VXXDX(&block, &md, 2, in, 2, out);
    return block.Reason;
  };
  // Makes the same 819 to 500 conversion through VXXCNVC and returns its reason code.
  auto cnvc = [&] {
    char in[] = "Hi", out[2];
    VXLONG len, cc, rc;
    VXXCNVC(c.h(), 0, 819, 2, in, 500, 2, out, &len, &cc, &rc);
    return rc;
  };
  struct Case {
    std::vector<std::string> hook;
    VXLONG dxReason, cnvcReason; /* while the hook is set */
  };
  // xdx hooks affect only VXXDX, so cnvc stays VXRC_NONE; the ccsid hook makes both calls fail.
  const Case cases[] = {
      {{"xdx", "op=fail", "reason=2195"}, 2195, VXRC_NONE},
      {{"xdx", "op=truncate"}, VXRC_CONVERTED_MSG_TOO_BIG, VXRC_NONE},
      {{"ccsid", "call=819/500"}, VXRC_NOT_CONVERTED, VXRC_NOT_CONVERTED},
  };
  for (const Case &k : cases) {
    // Both calls must succeed before the hook is set, which also proves the previous iteration's
    // clear took effect.
    ASSERT_EQ(dx(), VXRC_NONE) << k.hook[0];
    ASSERT_EQ(cnvc(), VXRC_NONE) << k.hook[0];
    std::vector<std::string> args = {"hook", qm.name(), "fault"};
    args.insert(args.end(), k.hook.begin(), k.hook.end());
    // The hook is set by a separate admin command while c stays connected, so the very next calls
    // must see it.
    ASSERT_EQ(qm.adm(args).status, 0);
    EXPECT_EQ(dx(), k.dxReason) << k.hook[0] << " " << k.hook[1];
    EXPECT_EQ(cnvc(), k.cnvcReason) << k.hook[0] << " " << k.hook[1];
    ASSERT_EQ(qm.adm({"hook", qm.name(), "clear", "all"}).status, 0);
  }
  EXPECT_EQ(dx(), VXRC_NONE) << "cleared hooks no longer count";
  EXPECT_EQ(cnvc(), VXRC_NONE);
}

// There is no fixture: each case builds its own queue manager, so an xdx fault hook set before
// connecting applies only to that case.
TEST(ConversionOfMessages, StringFormatHeadersAndFaults) {
  struct Case {
    const char *fault; /* xdx fault op, or "" */
    const char *format;
    VXLONG from, to;
    std::string in;
    VXLONG outLength;
    VXLONG cc, rc, response;
    std::string out;
    VXLONG dataLength;
  };
  // An 8-byte target for "Hello" holds 5 converted bytes and 3 untouched dots. Formats NONE or PCF
  // with differing CCSIDs give reason 2110 and ExitResponse 1, and leave DataLength at -1. In
  // "caf\xE9" to 1208 with 4 bytes, the two-byte é is cut after its first byte.
  const Case cases[] = {
      {"", VXFMT_STRING, 819, 500, "Hello", 8, 0, 0, 0, "\xC8\x85\x93\x93\x96...", 5},
      {"", VXFMT_STRING, 500, 1208, "\xC8\x89", 2, 0, 0, 0, "Hi", 2},
      {"", VXFMT_NONE, 819, 819, "\x01\x02", 2, 0, 0, 0, "\x01\x02", 2},
      {"", VXFMT_NONE, 819, 500, "Hello", 5, 1, 2110, 1, ".....", -1},
      {"", VXFMT_PCF, 819, 500, "Hello", 5, 1, 2110, 1, ".....", -1},
      /* Too long: truncated converted bytes, labelled converted. */
      {"", VXFMT_STRING, 819, 500, "Hello", 2, 1, 2120, 0, "\xC8\x85", 2},
      {"", VXFMT_STRING, 819, 1208, "caf\xE9", 4, 1, 2120, 0, "caf\xC3", 4},
      {"", VXFMT_NONE, 819, 819, "\x01\x02\x03", 2, 1, 2120, 0, "\x01\x02", 2},
      {"", VXFMT_STRING, 819, 9999, "Hello", 5, 1, 2119, 1, ".....", -1},
      {"truncate", VXFMT_STRING, 819, 500, "Hello", 8, 1, 2120, 0, "\xC8\x85\x93\x93....", 4},
      {"truncate-failed", VXFMT_STRING, 819, 500, "Hello", 8, 1, 2120, 1,
       "\xC8\x85\x93\x93....", 4},
      {"truncate-failed", VXFMT_STRING, 819, 500, "Hello", 2, 1, 2120, 1, "\xC8\x85", 2},
      {"fail", VXFMT_STRING, 819, 500, "Hello", 8, 2, 2119, 1, "........", -1},
  };
  for (const Case &k : cases) {
    vxtest::TempQm own;
    if (*k.fault != '\0') {
      ASSERT_EQ(own.adm({"hook", own.name(), "fault", "xdx", std::string("op=") + k.fault}).status,
                0);
    }
    Conn oc(own);
    VXDXP block = VXDXP_DEFAULT;
    block.CodedCharSetId = k.to;
    block.Hconn = oc.h();
    // DataLength starts at -1 so cases where VXXDX does not set it still compare as -1.
    block.DataLength = -1;
    VXMD md = VXMD_DEFAULT;
    memcpy(md.Format, k.format, 8);
    md.CodedCharSetId = k.from;
    // out is pre-filled with '.' to show which bytes VXXDX wrote.
    std::string in = k.in, out(static_cast<size_t>(k.outLength), '.');
    VXXDX(&block, &md, static_cast<VXLONG>(in.size()), &in[0], k.outLength, &out[0]);
    // The label names format, CCSID pair and fault so a failing case can be identified.
    std::string what = std::string(k.format) + " " + std::to_string(k.from) + "->" +
                       std::to_string(k.to) + " " + k.fault;
    EXPECT_EQ(block.CompCode, k.cc) << what;
    EXPECT_EQ(block.Reason, k.rc) << what;
    EXPECT_EQ(block.ExitResponse, k.response) << what;
    EXPECT_EQ(out, k.out) << what;
    EXPECT_EQ(block.DataLength, k.dataLength) << what;
  }
}

}  // namespace
