/* The protection engine's algorithm codes and qualities of protection. */
#ifndef SVXOD_CODES_H
#define SVXOD_CODES_H

/* Engine algorithm codes. */
#define SVXOD_SIGN_NONE   100
#define SVXOD_SIGN_MD5    101
#define SVXOD_SIGN_SHA1   102
#define SVXOD_SIGN_SHA256 103
#define SVXOD_SIGN_SHA384 104
#define SVXOD_SIGN_SHA512 105
#define SVXOD_ENC_NONE    200
#define SVXOD_ENC_RC2     201
#define SVXOD_ENC_DES     202
#define SVXOD_ENC_3DES    203
#define SVXOD_ENC_AES128  204
#define SVXOD_ENC_AES256  205

/* Quality of protection. */
#define SVXOD_QOP_NONE      0
#define SVXOD_QOP_INTEGRITY 1 /* signed                */
#define SVXOD_QOP_PRIVACY   2 /* signed and encrypted  */

#endif
