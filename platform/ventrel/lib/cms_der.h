// DER helpers for CMS tokens.
#ifndef VENTREL_CMS_DER_H
#define VENTREL_CMS_DER_H

#include <openssl/cms.h>

#include <cstddef>
#include <vector>

// One DER element: its tag, first byte, contents and end.
struct VtrTlv {
  unsigned char tag;
  const unsigned char *start, *body, *end;
};

// Reads the DER element at p (definite length, single-byte tag), which must
// end by end. False when it is malformed.
bool vtrDerRead(const unsigned char *p, const unsigned char *end, VtrTlv *t);

// The length of the DER of cms (0 on failure).
size_t vtrCmsDerLength(CMS_ContentInfo *cms);

// Writes the DER of cms, len bytes as vtrCmsDerLength gave, into room;
// false on failure.
bool vtrCmsDerWrite(CMS_ContentInfo *cms, unsigned char *room, size_t len);

// The DER of cms (empty on failure).
std::vector<unsigned char> vtrCmsDer(CMS_ContentInfo *cms);

// Parses exactly len bytes of DER as a ContentInfo in the library's context;
// null when they are not one.
CMS_ContentInfo *vtrCmsParse(const unsigned char *der, size_t len);

// NID of the content-encryption algorithm of a DER EnvelopedData
// ContentInfo (OpenSSL 3.0 has no getter for it), NID_undef when absent or
// unknown.
int vtrEnvelopedCipherNid(const unsigned char *der, size_t len);

// Overwrites, then empties, a vector that held clear data.
void vtrCleanse(std::vector<unsigned char> *v);

#endif
