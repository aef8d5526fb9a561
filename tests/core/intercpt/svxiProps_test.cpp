// Descriptor fields and message properties through the stand-in queue
// manager's message handles.
#include <stddef.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/intercpt/svxiprp.h"
#include "intercpt_qm.h"

namespace {

using Reader = std::function<void(VXHCONN, void *, PVXMD *, int, PVXGMO,
                                   PVXPMO, PVXLONG, PVXLONG)>;

// One reader with its descriptor field and property.
struct Field {
    // The field's name as it appears in VXMD. setEveryField also passes it as the property name,
    // so each entry's member and property share one name.
    const char *name;
    // Filled in by FIELD from offsetof and sizeof of the same VXMD member. setInDescriptor writes
    // exactly length bytes at this offset, and read() allocates a buffer of this length.
    size_t offset;
    size_t length;
    // VXTYPE_INT32 makes valueOf build a 4-byte integer value; any other type gets a run of one
    // letter over the full length.
    VXLONG type;
    // Each getter is wrapped to this one signature so that a single loop can drive every getter in
    // the table.
    Reader read;
};

// Adapts a typed getter to Reader by casting the untyped buffer to the getter's own parameter
// type, for example VXCHAR * for Format and PVXLONG for Encoding. The lambda captures nothing and
// converts to std::function.
#define READER(fn, type)                                                    \
    [](VXHCONN h, void *v, PVXMD *md, int g, PVXGMO gmo, PVXPMO pmo,        \
       PVXLONG cc, PVXLONG rc) { fn(h, static_cast<type>(v), md, g, gmo,    \
                                    pmo, cc, rc); }
// Stringizing with #name ties the name, offset and size to one member. For example, FIELD(Format,
// ...) gives "Format", offsetof(VXMD, Format) and sizeof(VXMD::Format), so no entry can mix up
// members.
#define FIELD(name, fn, type, proptype)                                     \
    Field{#name, offsetof(VXMD, name), sizeof(VXMD::name), proptype,        \
          READER(fn, type)}

const std::vector<Field> &fields()
{
    // A function-local static, built on the first call and shared by every test afterwards. The
    // entry order is the order in which each test loop exercises the getters.
    static const std::vector<Field> all = {
        FIELD(Format, svxiGetFormat, VXCHAR *, VXTYPE_STRING),
        FIELD(MsgId, svxiGetMsgid, VXBYTE *, VXTYPE_BYTE_STRING),
        FIELD(CorrelId, svxiGetCorrelid, VXBYTE *, VXTYPE_BYTE_STRING),
        FIELD(ReplyToQMgr, svxiGetReplyToQmgr, VXCHAR *, VXTYPE_STRING),
        FIELD(ReplyToQ, svxiGetReplytoQ, VXCHAR *, VXTYPE_STRING),
        FIELD(Encoding, svxiGetEncoding, PVXLONG, VXTYPE_INT32),
        FIELD(CodedCharSetId, svxiGetCcsid, PVXLONG, VXTYPE_INT32),
        FIELD(PutApplType, svxiGetPutApplType, PVXLONG, VXTYPE_INT32),
        FIELD(PutApplName, svxiGetPutApplName, VXCHAR *, VXTYPE_STRING),
        FIELD(PutDate, svxiGetPutDate, VXCHAR *, VXTYPE_STRING),
        FIELD(PutTime, svxiGetPutTime, VXCHAR *, VXTYPE_STRING),
    };
    return all;
}

// The family's default of a field.
std::string defaultOf(const Field &f)
{
    // With no source for the value, Format is expected to read back as eight blanks.
    if (strcmp(f.name, "Format") == 0)
        return std::string(8, ' ');
    // Encoding's default is VXENC_NATIVE as the raw bytes of a VXLONG in host order, so it
    // compares byte for byte with what svxiGetEncoding writes through its PVXLONG.
    if (strcmp(f.name, "Encoding") == 0) {
        VXLONG native = VXENC_NATIVE;
        return std::string(reinterpret_cast<char *>(&native), 4);
    }
    // Every other field, the integer fields CodedCharSetId and PutApplType included, defaults to
    // zero bytes over its full length.
    return std::string(f.length, '\0');
}

// A value of the field's full length made of one letter (an integer for
// integer fields).
std::string valueOf(const Field &f, char letter)
{
    // String and byte fields repeat the letter, so 'd' for Format gives "dddddddd" and for MsgId
    // gives the letter over all of MsgId's length.
    if (f.type != VXTYPE_INT32)
        return std::string(f.length, letter);
    // An integer field takes the letter's character code as its value, for example 'd' gives 100,
    // stored as the VXLONG's first 4 bytes.
    VXLONG v = letter;
    return std::string(reinterpret_cast<char *>(&v), 4);
}

void setInDescriptor(VXMD *md, const Field &f, const std::string &v)
{
    // Writes raw bytes at the member's offset, ignoring the member's type, so integer fields
    // receive exactly the host-order bytes that valueOf produced. The value v must hold at least
    // f.length bytes.
    memcpy(reinterpret_cast<char *>(md) + f.offset, v.data(), f.length);
}

struct Outcome {
    std::string value;
    // Both codes start at -1, so a getter that never sets them fails the EXPECT_EQ against
    // VXCC_OK.
    VXLONG cc = -1, rc = -1;
};

// Runs on the InterceptorQm fixture and uses its hconn, newHandle, setProperty, setFormatProperty,
// formatProperty and failCalls.
class Properties : public InterceptorQm {
protected:
    Outcome read(const Field &f, PVXMD md, int getFlag, PVXGMO gmo,
                 PVXPMO pmo)
    {
        Outcome o;
        // The buffer is prefilled with '#', so any byte the getter leaves unwritten shows in the
        // compared value rather than passing for a default of zeros or blanks.
        std::vector<char> v(f.length, '#');
        // The descriptor is passed by address because the getters take a PVXMD *. A null md
        // therefore reaches them as a pointer to a null descriptor pointer.
        f.read(hconn, v.data(), &md, getFlag, gmo, pmo, &o.cc, &o.rc);
        o.value.assign(v.data(), v.size());
        return o;
    }
    // Gives handle h a property for every field in the table, all built from one letter, so values
    // read from the handle can be told apart from descriptor values.
    void setEveryField(VXHMSG h, char letter)
    {
        for (const Field &f : fields()) {
            std::string v = valueOf(f, letter);
            setProperty(h, f.name, f.type, v.data(),
                        static_cast<VXLONG>(v.size()));
        }
    }
    VXPMO handlesPmo(VXLONG options, VXHMSG original, VXHMSG newHandle)
    {
        // Starts from the defaults and raises the version to 3 so that the structure carries
        // OriginalMsgHandle and NewMsgHandle, which the tests here set.
        VXPMO pmo = VXPMO_DEFAULT;
        pmo.Version = VXPMO_VERSION_3;
        pmo.Options = options;
        pmo.OriginalMsgHandle = original;
        pmo.NewMsgHandle = newHandle;
        return pmo;
    }
};

// Each field is 'n' on the new handle and 'd' in the descriptor. With getFlag 0 (the put side) the
// getter returns 'd' under ordinary put options and 'n' when VXPMO_MD_FOR_OUTPUT_ONLY makes the
// descriptor unreadable.
TEST_F(Properties, PutReadersTakeTheDescriptorUnlessItIsForOutputOnly)
{
    VXHMSG h = newHandle();
    setEveryField(h, 'n');
    VXMD md = VXMD_DEFAULT;
    for (const Field &f : fields())
        setInDescriptor(&md, f, valueOf(f, 'd'));
    struct Case {
        const char *what;
        VXLONG options;
        char expected;
    } cases[] = {
        {"descriptor usable", VXPMO_NO_SYNCPOINT, 'd'},
        {"descriptor for output only", VXPMO_MD_FOR_OUTPUT_ONLY, 'n'},
    };
    for (const Case &c : cases) {
        VXPMO pmo = handlesPmo(c.options, VXHM_NONE, h);
        for (const Field &f : fields()) {
            Outcome o = read(f, &md, 0, nullptr, &pmo);
            EXPECT_EQ(o.cc, VXCC_OK) << c.what << " " << f.name;
            EXPECT_EQ(o.value, valueOf(f, c.expected)) << c.what << " " << f.name;
        }
    }
}

// The put side reads the format the queue manager will store: the new
// handle's when it was set there, blanks too, else the original handle's,
// else the default.
TEST_F(Properties, PutSideFormatIsTheOneTheQueueManagerStores)
{
    struct Case {
        const char *what;
        const char *newFormat; // null: never set on the new handle
        const char *originalFormat; // null: never set
        bool newUsable;
        const char *expected;
    } cases[] = {
        {"new holds blanks, original a format", "        ", "VXADMIN ", true, "        "},
        {"new never set, original a format", nullptr, "VXADMIN ", true, "VXADMIN "},
        {"new holds a format", "VXSTR   ", "VXADMIN ", true, "VXSTR   "},
        {"new unusable", nullptr, "VXADMIN ", false, "VXADMIN "},
        {"both blank", "        ", "        ", true, "        "},
        {"new holds a format, original never set", "VXSTR   ", nullptr, true, "VXSTR   "},
        {"neither set", nullptr, nullptr, true, "        "},
    };
    // Fresh handles for each case keep one case's format properties from reaching the next.
    for (const Case &c : cases) {
        VXHMSG original = newHandle(), created = newHandle();
        if (c.newFormat != nullptr)
            setFormatProperty(created, c.newFormat);
        if (c.originalFormat != nullptr)
            setFormatProperty(original, c.originalFormat);
        // Output-only put options leave the handles as the only source. VXHM_UNUSABLE_HMSG in
        // place of the new handle makes the original handle's "VXADMIN " the result, as in the
        // "new unusable" case.
        VXPMO pmo = handlesPmo(VXPMO_MD_FOR_OUTPUT_ONLY, original,
                               c.newUsable ? created : VXHM_UNUSABLE_HMSG);
        // svxiGetFormat fills all 8 bytes, because the check compares exactly 8 bytes and format
        // is never initialised.
        VXCHAR format[8];
        VXLONG cc = -1, rc = -1;
        VXMD md = VXMD_DEFAULT;
        PVXMD pmd = &md;
        svxiGetFormat(hconn, format, &pmd, 0, nullptr, &pmo, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK) << c.what << " " << rc;
        EXPECT_EQ(rc, VXRC_NONE) << c.what;
        EXPECT_EQ(std::string(format, 8), c.expected) << c.what;
    }
}

// The descriptor is null in every case, and none of these options gives a usable source. Version 3
// get options carry no handle here; the version 4 options hold 'p' values but ask for
// VXGMO_NO_PROPERTIES; and version 1 put options have no handles.
TEST_F(Properties, WithoutHandlesOrDescriptorEveryReaderLeavesItsDefault)
{
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_3;
    VXPMO oldPmo = VXPMO_DEFAULT; // version 1: no handles
    oldPmo.Options = VXPMO_MD_FOR_OUTPUT_ONLY;
    VXGMO noProperties = VXGMO_DEFAULT;
    noProperties.Version = VXGMO_VERSION_4;
    noProperties.Options = VXGMO_NO_PROPERTIES;
    noProperties.MsgHandle = newHandle();
    setEveryField(noProperties.MsgHandle, 'p');
    struct Case {
        const char *what;
        int getFlag;
        PVXGMO gmo;
        PVXPMO pmo;
    } cases[] = {
        {"get options of version 3", 1, &gmo, nullptr},
        {"get options without properties", 1, &noProperties, nullptr},
        {"put options of version 1", 0, nullptr, &oldPmo},
    };
    for (const Case &c : cases)
        for (const Field &f : fields()) {
            Outcome o = read(f, nullptr, c.getFlag, c.gmo, c.pmo);
            EXPECT_EQ(o.cc, VXCC_OK) << c.what << " " << f.name;
            EXPECT_EQ(o.value, defaultOf(f)) << c.what << " " << f.name;
        }
}

// A null descriptor with version 4 get options makes the handle's 'g' values the result on both
// sides. Each svxiSetFormat call, one with a pointer to a null descriptor pointer and one with a
// null pointer, updates only the handle's property.
TEST_F(Properties, AnAbsentDescriptorIsNeverReadOrWritten)
{
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_4;
    gmo.MsgHandle = newHandle();
    setEveryField(gmo.MsgHandle, 'g');
    // Without put options the descriptor would be the source; there is none.
    for (int getFlag : {0, 1})
        for (const Field &f : fields()) {
            Outcome o = read(f, nullptr, getFlag, &gmo, nullptr);
            EXPECT_EQ(o.cc, VXCC_OK) << f.name;
            EXPECT_EQ(o.value, valueOf(f, 'g')) << getFlag << " " << f.name;
        }
    VXLONG cc = -1, rc = -1;
    PVXMD none = nullptr;
    svxiSetFormat(hconn, "VXSTR   ", &none, nullptr, 1, &gmo, nullptr, &cc,
                  &rc);
    EXPECT_EQ(cc, VXCC_OK);
    EXPECT_EQ(formatProperty(gmo.MsgHandle), "VXSTR   ");
    svxiSetFormat(hconn, "VXADMIN ", nullptr, nullptr, 0, &gmo, nullptr, &cc,
                  &rc);
    EXPECT_EQ(cc, VXCC_OK);
    EXPECT_EQ(formatProperty(gmo.MsgHandle), "VXADMIN ");
}

// The expected result is 1 where the descriptor is the source. A descriptor is read unless
// output-only put options apply on the put side; on the get side (getFlag 1) output-only still
// gives 1, and a null descriptor gives 0 in every case.
TEST_F(Properties, SourceOfTheFieldsByDescriptorOptionsAndSide)
{
    VXMD md = VXMD_DEFAULT;
    VXPMO plain = VXPMO_DEFAULT;
    VXPMO outputOnly = VXPMO_DEFAULT;
    outputOnly.Options = VXPMO_MD_FOR_OUTPUT_ONLY;
    struct Case {
        PVXMD md;
        PVXPMO pmo;
        int getFlag;
        int expected;
    } cases[] = {
        {&md, nullptr, 0, 1},     {&md, &plain, 0, 1},
        {&md, &outputOnly, 0, 0}, {&md, &outputOnly, 1, 1},
        {nullptr, nullptr, 0, 0}, {nullptr, nullptr, 1, 0},
        {nullptr, &plain, 0, 0},  {nullptr, &outputOnly, 1, 0},
    };
    for (const Case &c : cases) {
        PVXMD pmd = c.md;
        EXPECT_EQ(svxiPrpShouldGetFromVxmd(&pmd, c.pmo, c.getFlag), c.expected)
            << (c.md != nullptr) << " " << (c.pmo != nullptr) << " "
            << c.getFlag;
    }
    // A null pointer to the descriptor pointer also gives 0, rather than being dereferenced.
    EXPECT_EQ(svxiPrpShouldGetFromVxmd(nullptr, nullptr, 1), 0);
}

// failCalls makes every property inquiry fail with VXRC_PROPERTY_NOT_AVAILABLE. The getters treat
// this as a missing property and return OK with the default, even though the handle holds 'g'
// values.
TEST_F(Properties, PropertyNotAvailableEndsWithTheDefaultAndNoError)
{
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_4;
    gmo.MsgHandle = newHandle();
    setEveryField(gmo.MsgHandle, 'g');
    failCalls("INQMP", VXRC_PROPERTY_NOT_AVAILABLE);
    for (const Field &f : fields()) {
        Outcome o = read(f, nullptr, 1, &gmo, nullptr);
        EXPECT_EQ(o.cc, VXCC_OK) << f.name;
        EXPECT_EQ(o.rc, VXRC_NONE) << f.name;
        EXPECT_EQ(o.value, defaultOf(f)) << f.name;
    }
}

// Any reason other than property-not-available is passed back to the caller as VXCC_FAILED with
// the same reason code.
TEST_F(Properties, OtherPropertyFailuresReachTheCaller)
{
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_4;
    gmo.MsgHandle = newHandle();
    failCalls("INQMP", VXRC_UNEXPECTED_ERROR);
    for (const Field &f : fields()) {
        Outcome o = read(f, nullptr, 1, &gmo, nullptr);
        EXPECT_EQ(o.cc, VXCC_FAILED) << f.name;
        EXPECT_EQ(o.rc, VXRC_UNEXPECTED_ERROR) << f.name;
    }
}

// With the get flag set and neither a descriptor nor any options there is no source at all, and
// every getter fails with VXRC_API_EXIT_ERROR. svxiSetEncoding fails the same way.
TEST_F(Properties, NoDescriptorNorOptionsIsAnExitError)
{
    for (const Field &f : fields()) {
        Outcome o = read(f, nullptr, 1, nullptr, nullptr);
        EXPECT_EQ(o.cc, VXCC_FAILED) << f.name;
        EXPECT_EQ(o.rc, VXRC_API_EXIT_ERROR) << f.name;
    }
    VXLONG cc = -1, rc = -1;
    svxiSetEncoding(hconn, VXENC_NATIVE, nullptr, 1, nullptr, nullptr, &cc,
                    &rc);
    EXPECT_EQ(rc, VXRC_API_EXIT_ERROR);
}

TEST_F(Properties, SetFormatWritesWhereTheFormatFieldLies)
{
    struct Case {
        const char *what;
        bool fieldInHeader;
        bool fieldIsDescriptors;
        int getFlag;
        // -1 selects version 4 get options; any other value builds put options with these options
        // and the same handle h as the new handle.
        VXLONG pmoOptions; // -1: get options instead of put options
        // Each flag says whether that place ends up holding "VXSTR   " rather than the starting
        // "VXADMIN ".
        bool header, descriptor, property;
    } cases[] = {
        {"header field on get", true, false, 1, -1, true, false, false},
        {"header field on put", true, false, 0, VXPMO_NONE, true, false, false},
        {"descriptor field on get", false, true, 1, -1, false, true, true},
        {"no field on put: the descriptor alone", false, false, 0, VXPMO_NONE,
         false, true, false},
        {"descriptor field after a put: the descriptor alone", false, true, 1,
         VXPMO_NONE, false, true, false},
        {"descriptor for output only", false, false, 0,
         VXPMO_MD_FOR_OUTPUT_ONLY, false, false, true},
        {"descriptor for output only, after a put", false, true, 1,
         VXPMO_MD_FOR_OUTPUT_ONLY, false, true, true},
    };
    for (const Case &c : cases) {
        VXHMSG h = newHandle();
        setFormatProperty(h, "VXADMIN ");
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Version = VXGMO_VERSION_4;
        gmo.MsgHandle = h;
        VXPMO pmo = handlesPmo(c.pmoOptions, VXHM_NONE, h);
        VXMD md = VXMD_DEFAULT;
        memcpy(md.Format, "VXADMIN ", 8);
        PVXMD pmd = &md;
        // Only bytes 20 to 27 are initialised, because only those bytes are passed to the setter
        // or compared afterwards.
        char header[28];
        memcpy(header + 20, "VXADMIN ", 8);
        // Tells the setter where the caller's format field lies: at offset 20 of the header
        // buffer, in the descriptor itself, or nowhere when the pointer is null.
        VXCHAR *field = c.fieldInHeader ? header + 20
                        : c.fieldIsDescriptors ? md.Format
                                               : nullptr;
        VXLONG cc = -1, rc = -1;
        svxiSetFormat(hconn, "VXSTR   ", &pmd, field, c.getFlag,
                      c.pmoOptions < 0 ? &gmo : nullptr,
                      c.pmoOptions < 0 ? nullptr : &pmo, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK) << c.what;
        auto expect = [](bool written) {
            return std::string(written ? "VXSTR   " : "VXADMIN ");
        };
        EXPECT_EQ(std::string(header + 20, 8), expect(c.header)) << c.what;
        EXPECT_EQ(std::string(md.Format, 8), expect(c.descriptor)) << c.what;
        EXPECT_EQ(formatProperty(h), expect(c.property)) << c.what;
    }
}

// Runs the put side (getFlag 0) first, then the get side. Only the get side writes BIG_ENDIAN and
// 500 into the descriptor; on the put side md keeps VXENC_NATIVE and VXCCSI_Q_MGR.
TEST_F(Properties, EncodingAndCcsidWritersTouchTheDescriptorOnGetOnly)
{
    for (int getFlag : {0, 1}) {
        VXHMSG h = newHandle();
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Version = VXGMO_VERSION_4;
        gmo.MsgHandle = h;
        VXPMO pmo = handlesPmo(VXPMO_NONE, VXHM_NONE, h);
        VXMD md = VXMD_DEFAULT;
        PVXMD pmd = &md;
        VXLONG cc = -1, rc = -1;
        svxiSetEncoding(hconn, VXENC_BIG_ENDIAN, &pmd, getFlag,
                        getFlag ? &gmo : nullptr, getFlag ? nullptr : &pmo,
                        &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK);
        svxiSetCcsid(hconn, 500, &pmd, getFlag, getFlag ? &gmo : nullptr,
                     getFlag ? nullptr : &pmo, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK);
        EXPECT_EQ(md.Encoding, getFlag ? VXENC_BIG_ENDIAN : VXENC_NATIVE);
        EXPECT_EQ(md.CodedCharSetId, getFlag ? 500 : VXCCSI_Q_MGR);
        // The get's handle carries the values; on the put side a property
        // the handles never set stays unset (the put takes the default).
        VXPMO outputOnly = handlesPmo(VXPMO_MD_FOR_OUTPUT_ONLY, h, VXHM_NONE);
        VXLONG encoding = 0, ccsid = 0;
        svxiGetEncoding(hconn, &encoding, &pmd, 0, nullptr, &outputOnly, &cc,
                        &rc);
        svxiGetCcsid(hconn, &ccsid, &pmd, 0, nullptr, &outputOnly, &cc, &rc);
        EXPECT_EQ(encoding, getFlag ? VXENC_BIG_ENDIAN : VXENC_NATIVE);
        EXPECT_EQ(ccsid, getFlag ? 500 : 0);
    }
}

TEST(PropertyHelpers, MessageHandlesAndNotFound)
{
    // VXHM_NONE and VXHM_UNUSABLE_HMSG are invalid, while another value such as 7 counts as valid.
    // Not-found needs VXCC_FAILED together with the reason, so a warning with the same reason does
    // not count.
    EXPECT_EQ(svxiMsgHandleValid(VXHM_NONE), 0);
    EXPECT_EQ(svxiMsgHandleValid(VXHM_UNUSABLE_HMSG), 0);
    EXPECT_EQ(svxiMsgHandleValid(7), 1);
    EXPECT_EQ(svxiPrpNotFound(VXCC_FAILED, VXRC_PROPERTY_NOT_AVAILABLE), 1);
    EXPECT_EQ(svxiPrpNotFound(VXCC_WARNING, VXRC_PROPERTY_NOT_AVAILABLE), 0);
}

// svxiCopyVxmd copies only the fields of the source's version and takes the source's Version. A
// version 1 source replaces Format but leaves the version 2 fields, MsgSeqNumber 9 and GroupId
// 'g', as they were.
TEST(SaveAreaCopies, DescriptorTakesTheSourceVersionAndItsFieldsOnly)
{
    VXMD saved = VXMD_DEFAULT;
    saved.Version = VXMD_VERSION_2;
    saved.MsgSeqNumber = 9;
    memset(saved.GroupId, 'g', sizeof saved.GroupId);
    VXMD v1 = VXMD_DEFAULT;
    memcpy(v1.Format, "VXSTR   ", 8);
    v1.MsgSeqNumber = 4; // beyond version 1: not copied
    svxiCopyVxmd(&saved, &v1);
    EXPECT_EQ(saved.Version, VXMD_VERSION_1);
    EXPECT_EQ(std::string(saved.Format, 8), "VXSTR   ");
    EXPECT_EQ(saved.MsgSeqNumber, 9);
    EXPECT_EQ(saved.GroupId[0], 'g');

    VXMD v2 = v1;
    v2.Version = VXMD_VERSION_2;
    svxiCopyVxmd(&saved, &v2);
    // A version 2 source copies the whole structure, so every byte matches.
    EXPECT_EQ(memcmp(&saved, &v2, sizeof saved), 0);
    // A null source leaves the target exactly as it was.
    svxiCopyVxmd(&saved, nullptr);
    EXPECT_EQ(memcmp(&saved, &v2, sizeof saved), 0);
}

TEST(SaveAreaCopies, GetOptionsCopyEachVersionsFields)
{
    VXGMO source = VXGMO_DEFAULT;
    source.Options = VXGMO_BROWSE_FIRST;
    source.MatchOptions = VXMO_MATCH_MSG_TOKEN;
    memset(source.MsgToken, 't', sizeof source.MsgToken);
    source.ReturnedLength = 77;
    source.MsgHandle = 5;
    struct Case {
        VXLONG version;
        bool v2, v3, v4;
    } cases[] = {
        {1, false, false, false}, {2, true, false, false},
        {3, true, true, false},   {4, true, true, true},
    };
    for (const Case &c : cases) {
        source.Version = c.version;
        VXGMO target;
        // The target is zeroed first, so a field that is not copied reads back as 0.
        memset(&target, 0, sizeof target);
        svxiCopyVxgmo(&target, &source);
        EXPECT_EQ(target.Version, c.version);
        EXPECT_EQ(target.Options, VXGMO_BROWSE_FIRST);
        // Version 2 adds MatchOptions, version 3 adds MsgToken and ReturnedLength, and version 4
        // adds MsgHandle. Version and Options are copied at every version.
        EXPECT_EQ(target.MatchOptions, c.v2 ? VXMO_MATCH_MSG_TOKEN : 0);
        EXPECT_EQ(target.MsgToken[15], c.v3 ? 't' : 0);
        EXPECT_EQ(target.ReturnedLength, c.v3 ? 77 : 0);
        EXPECT_EQ(target.MsgHandle, c.v4 ? 5 : 0);
    }
}

} // namespace
