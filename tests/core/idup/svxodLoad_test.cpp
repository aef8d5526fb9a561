// Toolkit choice, loading and binding against the stand-in toolkit and its
// variants.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qguard_paths.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/idup/svxodBind.h"
#include "toolkit_test_env.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

using qguard::svc::MessageCapture;

const std::string kV8 = std::string(QG_VENTREL_V8_DIR) + "/lib64/libvtr8oxleidup_64.so";
const std::string kV7 = std::string(QG_VENTREL_V7_DIR) + "/lib64/libvtr7oxleidup_64.so";

// ---- VXZSP_VENTREL_LOCATION and VXZSP_VENTREL_VERSION -----------------------

struct LocationCase {
    const char *name;
    std::string location;
    const char *version; // null: unset
    int rc;
    int32_t tableVersion;
    std::string library;         // file bound, when rc is 0
    uint32_t message;            // 0: none
    std::vector<std::string> inserts;
};

void PrintTo(const LocationCase &c, std::ostream *os) { *os << c.name; }

class Location : public ToolkitBinding, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(Location, ChoosesVersionAndDirectory)
{
    const LocationCase &c = GetParam();
    // Overwrite is on, so an empty location is still set rather than skipped.
    setenv("VXZSP_VENTREL_LOCATION", c.location.c_str(), 1);
    // A null version skips setenv, so the case runs with VXZSP_VENTREL_VERSION unset and the
    // location alone decides.
    if (c.version != nullptr)
        setenv("VXZSP_VENTREL_VERSION", c.version, 1);
    MessageCapture capture;
    // Mode 2 would load version 7 from its default directory.
    EXPECT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY_NO_MP, nullptr, nullptr), c.rc);
    // The version is checked on failure too: a refused choice leaves 0, a failed load or bind
    // leaves -1 in these cases.
    EXPECT_EQ(svxodOxleIdup.version, c.tableVersion);
    // Bound exactly when the call returned 0, so a failing case must leave nothing bound.
    EXPECT_EQ(svxodToolkitBound(), c.rc == 0);
    if (c.rc == 0)
        EXPECT_EQ(boundLibrary(), c.library);
    else
        EXPECT_EQ(svxodOxleIdup.OXLEGetOID, nullptr);
    // Message 0 means the call must be silent. Otherwise the vector comparison demands that one id
    // and no other.
    if (c.message == 0) {
        EXPECT_TRUE(capture.ids().empty());
    } else {
        EXPECT_EQ(capture.ids(), std::vector<uint32_t>{c.message});
        // Inserts are compared only when the case lists some; the KLVDO2000E inserts are checked
        // by a separate test.
        if (!c.inserts.empty()) {
            EXPECT_EQ(capture.inserts(c.message), c.inserts);
        }
    }
}

// The cases build each expected library path by appending lib64/libvtr7oxleidup_64.so or
// lib64/libvtr8oxleidup_64.so to this directory.
const std::string kVariantV8 = variantDir("v8");

// VERSION picks the file and LOCATION the directory: "version7" binds libvtr7 from the v8 variant
// directory. Only the exact texts "7" and "8" count, or none at all: "9" and "07" get KLVDO2036E
// naming the variable and its value. A relative location gets the same message. A missing
// directory fails with KLVDO2000E and version -1. The no-set-buf variant still binds, but
// no-unprotect fails with KLVDO2027E. The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Environment, Location,
    ::testing::Values(
        LocationCase{"versionUnset", kVariantV8, nullptr, 0, 8, kVariantV8 + "/lib64/libvtr8oxleidup_64.so", 0, {}},
        LocationCase{"versionEmpty", kVariantV8, "", 0, 8, kVariantV8 + "/lib64/libvtr8oxleidup_64.so", 0, {}},
        LocationCase{"version8", kVariantV8, "8", 0, 8, kVariantV8 + "/lib64/libvtr8oxleidup_64.so", 0, {}},
        LocationCase{"version7", kVariantV8, "7", 0, 7, kVariantV8 + "/lib64/libvtr7oxleidup_64.so", 0, {}},
        LocationCase{"version9", kVariantV8, "9", 2, 0, "", KLVDO2036E, {"VXZSP_VENTREL_VERSION", "9"}},
        LocationCase{"version07", kVariantV8, "07", 2, 0, "", KLVDO2036E, {"VXZSP_VENTREL_VERSION", "07"}},
        LocationCase{"relativeLocation", "ventrel-toolkits/v8", nullptr, 2, 0, "", KLVDO2036E,
                     {"VXZSP_VENTREL_LOCATION", "ventrel-toolkits/v8"}},
        LocationCase{"missingDirectory", "/nonexistent/vtr", nullptr, 2, -1, "", KLVDO2000E, {}},
        LocationCase{"withoutSetBuf", variantDir("no-set-buf"), nullptr, 0, 8,
                     variantDir("no-set-buf") + "/lib64/libvtr8oxleidup_64.so", 0, {}},
        LocationCase{"withoutUnprotect", variantDir("no-unprotect"), nullptr, 2, -1, "", KLVDO2027E, {}}),
    [](const ::testing::TestParamInfo<LocationCase> &i) { return std::string(i.param.name); });

// With a location that does not exist, the message carries two inserts: the full library path
// built from the location, and the loader's error text.
TEST_F(ToolkitBinding, MissingLibraryNamesPathAndLoaderError)
{
    setenv("VXZSP_VENTREL_LOCATION", "/nonexistent/vtr", 1);
    MessageCapture capture;
    EXPECT_EQ(svxodInitialize(SVXOD_MODE_IEP, nullptr, nullptr), 2);
    std::vector<std::string> inserts = capture.inserts(KLVDO2000E);
    // This is an ASSERT, so the indexing below never runs on a short vector.
    ASSERT_EQ(inserts.size(), 2u);
    EXPECT_EQ(inserts[0], "/nonexistent/vtr/lib64/libvtr8oxleidup_64.so");
    // The loader's wording is not fixed. The check only requires that the text mentions the
    // directory, and it prints the text when the check fails.
    EXPECT_NE(inserts[1].find("/nonexistent/vtr"), std::string::npos) << inserts[1];
}

TEST_F(ToolkitBinding, EmptyLocationIsUnsetAndVersionAloneHasNoEffect)
{
    setenv("VXZSP_VENTREL_LOCATION", "", 1);
    setenv("VXZSP_VENTREL_VERSION", "8", 1);
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY_NO_MP, nullptr, nullptr), 0);
    // Once the empty LOCATION counts as unset, VERSION=8 is ignored, and this mode's default of
    // version 7 from the default directory applies.
    EXPECT_EQ(svxodOxleIdup.version, 7);
    EXPECT_EQ(boundLibrary(), kV7);
}

// ---- the bound table ----------------------------------------------------------

TEST_F(ToolkitBinding, OptionalEntriesMayBeMissing)
{
    // Points the loader at the variant directory that lacks vtroxle_cred_set_buf.
    setenv("VXZSP_VENTREL_LOCATION", variantDir("no-set-buf").c_str(), 1);
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_IEP, nullptr, nullptr), 0);
    // The missing optional entry stays null while the entries around it are bound, and binding
    // still succeeds with rc 0.
    EXPECT_EQ(svxodOxleIdup.vtroxle_cred_set_buf, nullptr);
    EXPECT_NE(svxodOxleIdup.vtroxle_cred_get_buf, nullptr);
    EXPECT_NE(svxodOxleIdup.idup_se_singlebuffer_unprotect, nullptr);
}

TEST_F(ToolkitBinding, VersionSevenHasNoAttributeCalls)
{
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY_NO_MP, nullptr, nullptr), 0);
    // Bound as version 7, the attribute entries are null while the protect entry is filled.
    EXPECT_EQ(svxodOxleIdup.vtroxle_cred_get_int, nullptr);
    EXPECT_EQ(svxodOxleIdup.vtroxle_cred_set_buf, nullptr);
    EXPECT_NE(svxodOxleIdup.idup_se_singlebuffer_protect, nullptr);
}

TEST_F(ToolkitBinding, UnbindingClearsTheTableAndAllowsABindAgain)
{
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY_NO_MP, nullptr, nullptr), 0);
    ASSERT_TRUE(svxodToolkitBound());
    svxodDestroy();
    // Unbinding returns the version to 0 and the bound flag to false.
    EXPECT_EQ(svxodOxleIdup.version, 0);
    EXPECT_FALSE(svxodToolkitBound());
    // Every entry is cleared, the optional ones too.
    const char *p = reinterpret_cast<const char *>(&svxodOxleIdup) + sizeof(void *);
    EXPECT_EQ(std::string(p, sizeof svxodOxleIdup - sizeof(void *)),
              std::string(sizeof svxodOxleIdup - sizeof(void *), '\0'));
    // A second destroy on an already cleared table must return without harm before the next bind.
    svxodDestroy();
    setenv("VXZSP_VENTREL_LOCATION", variantDir("v8").c_str(), 1);
    // Rebinding with a different mode and location yields version 8, so destroy leaves no earlier
    // choice behind.
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_IEP, nullptr, nullptr), 0);
    EXPECT_EQ(svxodOxleIdup.version, 8);
}

TEST_F(ToolkitBinding, ThroughTheTableTheToolkitAnswers)
{
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY_NO_MP, nullptr, nullptr), 0);
    OM_uint32 minor = 0;
    // The allocation and release both go through table entries, so this exercises real calls into
    // the bound library.
    idup_se_protect_options *options = svxodOxleIdup.idup_se_alloc_protect_options(&minor);
    ASSERT_NE(options, nullptr);
    // Release takes the pointer's address and must return 0.
    EXPECT_EQ(svxodOxleIdup.idup_se_release_protect_options(&minor, &options), 0u);
    EXPECT_NE(svxodOxleIdup.OXLEGetOID(VTR_OID_IDUP_MECH), nullptr);
}

// ---- process modes --------------------------------------------------------------

TEST_F(ToolkitBinding, UnknownModeFailsWithoutMessage)
{
    MessageCapture capture;
    // Both out-of-range modes fail with rc 2, issue no message and leave the table at version 0.
    EXPECT_EQ(svxodInitialize(3, nullptr, nullptr), 2);
    EXPECT_EQ(svxodInitialize(-1, nullptr, nullptr), 2);
    EXPECT_TRUE(capture.ids().empty());
    EXPECT_EQ(svxodOxleIdup.version, 0);
}

TEST_F(ToolkitBinding, LibraryWithoutPropertyCallsLoadsVersionSeven)
{
    // In the SVXOD_MODE_LIBRARY_NO_MP mode this variable is not consulted. The Alternate cases
    // show that "yes" selects version 8 in SVXOD_MODE_LIBRARY.
    setenv("AVX_SSL_ALT_VENTREL", "yes", 1);
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY_NO_MP, nullptr, nullptr), 0);
    EXPECT_EQ(boundLibrary(), kV7);
}

// A temporary directory, removed with its files.
struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char name[] = "/tmp/svxodXXXXXX";
        path = mkdtemp(name);
    }
    // Removes the directory and everything in it through the shell, with the path single-quoted.
    ~TempDir() { system(("rm -rf '" + path + "'").c_str()); }
    // Creates or truncates the file and returns its full path. The temporary ofstream is closed at
    // the end of its statement, so the text is on disk before the path is used.
    std::string write(const std::string &file, const std::string &text) const
    {
        std::string p = path + "/" + file;
        std::ofstream(p) << text;
        return p;
    }
};

struct AlternateCase {
    const char *name;
    const char *alt;         // AVX_SSL_ALT_VENTREL, null: unset
    const char *clientValue; // AltVentrel of the client file named by VXCLNTCF, null: no file
    // The expected table version; 8 also means the library in the version 8 default directory must
    // be bound, anything else the version 7 one.
    int32_t version;
};

void PrintTo(const AlternateCase &c, std::ostream *os) { *os << c.name; }

class Alternate : public ToolkitBinding, public ::testing::WithParamInterface<AlternateCase> {};

TEST_P(Alternate, ClientChoosesByEnvironmentThenFile)
{
    const AlternateCase &c = GetParam();
    TempDir dir;
    if (c.alt != nullptr)
        setenv("AVX_SSL_ALT_VENTREL", c.alt, 1);
    // Without a client value, VXCLNTCF names a file that is never created, so no client file is
    // read.
    std::string file = c.clientValue != nullptr
                           ? dir.write("client.ini", std::string("SSL:\n  AltVentrel=") + c.clientValue + "\n")
                           : dir.path + "/none.ini";
    setenv("VXCLNTCF", file.c_str(), 1);
    // SVXOD_MODE_LIBRARY is the mode in which these two sources are consulted.
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY, nullptr, nullptr), 0);
    EXPECT_EQ(svxodOxleIdup.version, c.version);
    EXPECT_EQ(boundLibrary(), c.version == 8 ? kV8 : kV7);
}

// A yes or no from the environment, in any letter case ("Y", "yEs", "N", "no"), decides over the
// file: "N" gives 7 even with a file saying YES. Any other environment text, such as "maybe",
// defers to the file, whose YES then gives 8. From the file alone, "yes" gives 8, while "NO",
// "TRUE" and no file give 7.
INSTANTIATE_TEST_SUITE_P(
    Client, Alternate,
    ::testing::Values(AlternateCase{"envYes", "yes", "NO", 8}, AlternateCase{"envYAnyCase", "Y", "NO", 8},
                      AlternateCase{"envYesMixedCase", "yEs", nullptr, 8}, AlternateCase{"envN", "N", "YES", 7},
                      AlternateCase{"envNo", "no", "YES", 7}, AlternateCase{"envOtherFileYes", "maybe", "YES", 8},
                      AlternateCase{"fileYes", nullptr, "yes", 8}, AlternateCase{"fileNo", nullptr, "NO", 7},
                      AlternateCase{"fileOther", nullptr, "TRUE", 7}, AlternateCase{"noFile", nullptr, nullptr, 7}),
    [](const ::testing::TestParamInfo<AlternateCase> &i) { return std::string(i.param.name); });

TEST_F(ToolkitBinding, AllBlankQueueManagerNameIsTheClient)
{
    TempDir dir;
    setenv("VXCLNTCF", dir.write("c.ini", "SSL:\nAltVentrel=YES\n").c_str(), 1);
    // A name field of SVXOD_QM_NAME_LENGTH blanks counts as no queue manager, so the client file
    // decides and its YES gives version 8.
    const std::string blanks(SVXOD_QM_NAME_LENGTH, ' ');
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY, blanks.data(), nullptr), 0);
    EXPECT_EQ(svxodOxleIdup.version, 8);
}

TEST_F(ToolkitBinding, ClientFileFromTheCurrentDirectory)
{
    TempDir dir;
    dir.write("vxclient.ini", "SSL:\nAltVentrel=YES\n");
    // VXCLNTCF names a missing file, so vxclient.ini in the current directory is the file that
    // decides.
    setenv("VXCLNTCF", (dir.path + "/missing.ini").c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // The result is kept and the old directory restored before any ASSERT. A failure therefore
    // cannot leave the process inside the directory that TempDir removes.
    int rc = svxodInitialize(SVXOD_MODE_LIBRARY, nullptr, nullptr);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(svxodOxleIdup.version, 8);
}

// A queue manager's qm.ini under the fixed data root, removed afterwards.
struct QmIni {
    std::string dir;
    QmIni(const std::string &name, const std::string &text)
    {
        // The qmgrs directory under the fixed data root is created if absent and is left in place
        // afterwards.
        std::string qmgrs = std::string(QG_VXM_VARDIR) + "/qmgrs";
        system(("mkdir -p '" + qmgrs + "'").c_str());
        dir = qmgrs + "/" + name;
        // If the directory already exists, mkdir fails quietly and qm.ini is simply rewritten.
        mkdir(dir.c_str(), 0755);
        std::ofstream(dir + "/qm.ini") << text;
    }
    // Removes only this queue manager's directory, not qmgrs.
    ~QmIni() { system(("rm -rf '" + dir + "'").c_str()); }
};

// Appending the process id keeps tests that run at the same time apart under the shared root, for
// example "QMALT" in process 4242 gives "QMALT4242".
std::string uniqueQm(const char *stem) { return stem + std::to_string(getpid()); }

// The 48-character field of a name, blank padded.
std::string field(const std::string &name) { return name + std::string(SVXOD_QM_NAME_LENGTH - name.size(), ' '); }

TEST_F(ToolkitBinding, QueueManagerFileChooses)
{
    const struct {
        const char *text;
        int32_t version;
    } cases[] = {{"SSL:\n   AltVentrel=YES # the alternate toolkit\n", 8},
                 {"SSL:\n   AltVentrel=NO\n", 7},
                 {"SSL :\n   AltVentrel=YES\n", 7},
                 {"AltVentrel=YES\nSSL:\n", 7},
                 {"SSL:\n   AltVentrel=YES\\;more\n", 7}};
    const std::string name = uniqueQm("QMALT");
    for (const auto &c : cases) {
        // Constructed and destroyed in each iteration, so every case writes a fresh qm.ini under
        // the same name.
        QmIni ini(name, c.text);
        // The name is blank-padded to the full field; a 9-character name gets 39 blanks.
        const std::string f = field(name);
        ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY, f.data(), nullptr), 0);
        EXPECT_EQ(svxodOxleIdup.version, c.version) << c.text;
        // Unbinding between cases makes the next initialize choose again instead of keeping the
        // previous toolkit.
        svxodDestroy();
    }
}

TEST_F(ToolkitBinding, QueueManagerNameFieldIsReadWithinItsFortyEightCharacters)
{
    // The field holds 48 characters and no terminator: a name of exactly 48
    // is read from it without reading beyond.
    const std::string name = uniqueQm("Q") + std::string(SVXOD_QM_NAME_LENGTH, 'N');
    // "Q", the process id and 48 'N's, cut to exactly SVXOD_QM_NAME_LENGTH characters, so the
    // directory name fills the field completely.
    const std::string full = name.substr(0, SVXOD_QM_NAME_LENGTH);
    QmIni ini(full, "SSL:\nAltVentrel=YES\n");
    // An allocation of exactly 48 bytes with no terminator, so a read past the field goes outside
    // the block, where memory checkers can catch it.
    char *exact = static_cast<char *>(malloc(SVXOD_QM_NAME_LENGTH));
    memcpy(exact, full.data(), SVXOD_QM_NAME_LENGTH);
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY, exact, nullptr), 0);
    free(exact);
    EXPECT_EQ(svxodOxleIdup.version, 8);
}

TEST_F(ToolkitBinding, QueueManagerFileIsNotTheClientFile)
{
    TempDir dir;
    // The client file says YES, yet the result must be 7: once a queue manager is named, only its
    // own qm.ini is consulted, and for this name none exists.
    setenv("VXCLNTCF", dir.write("c.ini", "SSL:\nAltVentrel=YES\n").c_str(), 1);
    const std::string f = field(uniqueQm("QMNONE"));
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY, f.data(), nullptr), 0);
    EXPECT_EQ(svxodOxleIdup.version, 7);
}

TEST_F(ToolkitBinding, QueueManagerNameIsNeverAPath)
{
    // "qmgrs/../<name>" would name a file of another directory.
    const std::string name = uniqueQm("QMUP");
    QmIni ini(name, "SSL:\nAltVentrel=YES\n");
    // "../qmgrs/<name>" would reach the real qm.ini if it were used as a path. The result 7 shows
    // it is not.
    const std::string f = field("../qmgrs/" + name);
    ASSERT_EQ(svxodInitialize(SVXOD_MODE_LIBRARY, f.data(), nullptr), 0);
    EXPECT_EQ(svxodOxleIdup.version, 7);
}

} // namespace
