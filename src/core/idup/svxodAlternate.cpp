// Choice of the alternate toolkit (version 8) for a process whose queuing
// calls come from a loaded library: environment, then the client's
// vxclient.ini or the queue manager's qm.ini.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <qguard_paths.h>

#include "core/idup/svxodBind.h"
#include "core/idup/svxodTrace.h"
#include "util/sys/svxusys.h"

namespace {

const char kClientIni[] = "/vxclient.ini";

// Length of the queue-manager name in its 48-character field, trailing
// blanks not counted: 0 for no name (null or all blanks).
size_t qmNameLength(const char *field)
{
    if (field == nullptr)
        return 0;
    size_t n = strnlen(field, SVXOD_QM_NAME_LENGTH);
    while (n > 0 && field[n - 1] == ' ')
        n--;
    return n;
}

// 1 when the file's SSL stanza sets AltVentrel to YES (any case); closes
// the file.
int altVentrelIn(FILE *file)
{
    if (file == nullptr)
        return 0;
    char *value = svxodGetValueFromIni(file, "SSL", "AltVentrel");
    int alternate = value != nullptr && strcasecmp(value, "YES") == 0;
    free(value);
    fclose(file);
    return alternate;
}

FILE *openTraced(const char *path)
{
    FILE *file = fopen(path, "r");
    if (file != nullptr)
        SVXOD_TRACE(9, "\nOpened the client configuration file %s\n", path);
    return file;
}

// Opens directory + name when the whole path fits the path buffer.
FILE *openIn(const char *directory, const char *name)
{
    char path[SVXOD_PATH_SIZE];
    int n = snprintf(path, sizeof path, "%s%s", directory, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return nullptr;
    return openTraced(path);
}

} // namespace

extern "C" int svxodShouldAlternate(const char *qmName)
{
    SVXOD_TRACE_ENTRY(8);
    int alternate;
    const char *choice = secure_getenv("AVX_SSL_ALT_VENTREL");
    if (choice != nullptr && (strcasecmp(choice, "y") == 0 || strcasecmp(choice, "yes") == 0))
        alternate = 1;
    else if (choice != nullptr && (strcasecmp(choice, "n") == 0 || strcasecmp(choice, "no") == 0))
        alternate = 0;
    else if (qmNameLength(qmName) == 0)
        alternate = svxodShouldAlternateClnt();
    else
        alternate = svxodShouldAlternateSrv(qmName);
    SVXOD_TRACE_EXIT_STATUS(8, alternate);
    return alternate;
}

extern "C" int svxodShouldAlternateClnt(void)
{
    SVXOD_TRACE_ENTRY(8);
    int alternate = altVentrelIn(svxodGetVXClientIniFile());
    SVXOD_TRACE_EXIT_STATUS(8, alternate);
    return alternate;
}

extern "C" int svxodShouldAlternateSrv(const char *qmName)
{
    SVXOD_TRACE_ENTRY(8);
    char name[SVXOD_QM_NAME_LENGTH + 1] = "";
    if (qmName != nullptr)
        memcpy(name, qmName, strnlen(qmName, SVXOD_QM_NAME_LENGTH));
    svxodTrim(name);
    int alternate = 0;
    // A name is one directory of the queue managers' data root, never a path.
    if (name[0] != '\0' && strchr(name, '/') == nullptr) {
        char path[SVXOD_PATH_SIZE];
        snprintf(path, sizeof path, "%s/qmgrs/%s/qm.ini", QG_VXM_VARDIR, name);
        alternate = altVentrelIn(fopen(path, "r"));
    } else {
        SVXOD_TRACE(9, "\nWrong qmName\n");
    }
    SVXOD_TRACE_EXIT_STATUS(8, alternate);
    return alternate;
}

extern "C" FILE *svxodGetVXClientIniFile(void)
{
    SVXOD_TRACE_ENTRY(8);
    FILE *file = nullptr;
    const char *named = secure_getenv("VXCLNTCF");
    if (named != nullptr && strlen(named) < SVXOD_PATH_SIZE)
        file = openTraced(named);
    if (file == nullptr)
        file = openTraced("./vxclient.ini");
    if (file == nullptr)
        file = openIn(QG_VXM_VARDIR, kClientIni);
    if (file == nullptr) {
        char home[SVXOD_PATH_SIZE];
        uint32_t length = sizeof home;
        if (svxuGetHomeDir(home, &length) == 0)
            file = openIn(home, kClientIni);
    }
    SVXOD_TRACE_EXIT(8);
    return file;
}
