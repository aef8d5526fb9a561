// keystore.conf from the input: parsed into items and filtered by each
// provider, then read by the four keystore readers from a file. Every status
// must be one of the readers' and every text field terminated inside its
// field.
#include "core/usermap/svxou.h"
#include "core/usermap/svxuc.h"

#include "../scratch_dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const char *confPath()
{
    // The lambda runs only on the first call, which sets the variable named by SVXOU_CONF_ENV to
    // the scratch path once for the whole run.
    static std::string path = [] {
        std::string p = fuzzScratchDir("keystore_conf_fuzzer") + "/keystore.conf";
        setenv(SVXOU_CONF_ENV, p.c_str(), 1);
        return p;
    }();
    return path.c_str();
}

void check(bool ok)
{
    if (!ok)
        abort();
}

// strnlen below N means a NUL lies inside the array: for N = 8, eight non-NUL bytes give 8 and
// abort.
template <size_t N>
void terminated(const char (&field)[N])
{
    check(strnlen(field, N) < N);
}

bool knownStatus(int rc)
{
    return rc == SVXOU_OK || rc == SVXOU_BAD_ARGUMENT || rc == SVXOU_NO_PROVIDER || rc == SVXOU_UNPARSABLE ||
           rc == SVXOU_UNREADABLE || rc == SVXOU_BAD_KEYS;
}

void parseAndFilter(const char *text)
{
    // Each provider gets a fresh list parsed from the same text, so one filter never sees
    // another's result.
    for (const char *provider : {"cms", "pkcs11", "ocsp", "crl"}) {
        SvxuList *list = SvxuListCreate();
        if (list == nullptr)
            return;
        int rc = svxucParseConfigFile(text, list);
        check(rc == SVXUC_OK || rc == SVXUC_UNPARSABLE);
        // A parse that reports success must have produced at least one item.
        check(rc != SVXUC_OK || list->count > 0);
        svxucFilterPrefix(list, provider);
        for (SvxuListNode *n = list->head; n != nullptr; n = n->next) {
            auto *item = static_cast<SvxucConfigItem *>(n->element);
            // After filtering, every item left has a key within SVXUC_KEY_MAX and a non-empty
            // value.
            check(strlen(item->key) <= SVXUC_KEY_MAX && item->value[0] != '\0');
        }
        svxucFreeConfigList(list);
    }
}

struct Records {
    SvxouCmsConfig cms;
    SvxouPkcs11Config pkcs11;
    SvxouOcspConfig ocsp;
    SvxouCrlConfig crl;
};

void readRecords(const uint8_t *data, size_t size)
{
    // O_TRUNC makes each input replace the previous one's file completely.
    int fd = open(confPath(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        abort();
    check(write(fd, data, size) == static_cast<ssize_t>(size));
    close(fd);
    auto r = std::make_unique<Records>();
    // Zeroing first means a field no reader writes still counts as terminated.
    memset(r.get(), 0, sizeof *r);
    check(knownStatus(svxouGetCmsConfig(&r->cms)));
    terminated(r->cms.keystore);
    terminated(r->cms.certificate);
    check(knownStatus(svxouGetPkcs11Config(&r->pkcs11)));
    terminated(r->pkcs11.library);
    terminated(r->pkcs11.tokenPin);
    terminated(r->pkcs11.secondaryKeystore);
    check(knownStatus(svxouGetOcspConfig(&r->ocsp)));
    terminated(r->ocsp.url);
    terminated(r->ocsp.proxyHost);
    check(r->ocsp.unknown >= SVXOU_UNKNOWN_NOT_SET && r->ocsp.unknown <= SVXOU_UNKNOWN_WARN);
    check(knownStatus(svxouGetCrlConfig(&r->crl)));
    terminated(r->crl.ldapHost);
    terminated(r->crl.ldapPassword);
    terminated(r->crl.ldapLibrary);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    // The parser sees the text only up to its first NUL, while readRecords writes every byte, NULs
    // included.
    const std::string text(reinterpret_cast<const char *>(data), size); // read up to a NUL, as C text is
    parseAndFilter(text.c_str());
    readRecords(data, size);
    return 0;
}
