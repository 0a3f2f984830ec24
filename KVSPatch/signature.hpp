#pragma once
// The signature check of the patch description: an RSA (PKCS #1 v1.5)
// signature of the SHA-1 digest of the description's bytes, checked through
// CryptoAPI with the key the patcher trusts (patchPublicKey.hpp).

#include "Es/Containers/buffer.hpp"

#include <cstdint>

#include <windows.h>
#include <wincrypt.h>

// What the check is handed. The record owns both copies and frees them.
struct PatchSignature
{
  ByteBlock publicKey; // a CryptoAPI PUBLICKEYBLOB
  ByteBlock signature; // "VERSION.CFG.SIGN": least significant byte first, as CryptoAPI reads it
};

// The codes of VerifyPatchSignature: the step that failed.
enum PatchSignatureResult
{
  PatchSignatureOk = 0,
  PatchSignatureNoContext = 3,
  PatchSignatureBadKey = 4,
  PatchSignatureNoHash = 5,
  PatchSignatureHashFailed = 6,
  PatchSignatureMismatch = 7
};

// 0 when signature.signature signs the length bytes of data under
// signature.publicKey, else the code of the first step that failed; the
// thread's last error then holds the system's reason for it. Every CryptoAPI
// object is released before it returns. Any thread.
int VerifyPatchSignature(const void* data, uint32_t length, const PatchSignature& signature);

// A CryptoAPI context of the default RSA provider without a key container
// (PROV_RSA_FULL, CRYPT_VERIFYCONTEXT; once more with CRYPT_NEWKEYSET when the
// system answers NTE_BAD_KEYSET). False: the last error tells why. The
// caller's owner releases the context.
bool AcquireVerifyContext(HCRYPTPROV& context);
