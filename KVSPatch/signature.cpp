#include "KVSPatch/signature.hpp"

#include "Setup/Common/winHandles.hpp"

namespace
{
struct Outcome
{
  int code;
  DWORD error; // the last error of the failed step
};

Outcome Failed(int code) { return {code, GetLastError()}; }

// The owners release in reverse order of declaration: hash, key, context.
Outcome Verify(const void* data, uint32_t length, const PatchSignature& signature)
{
  UniqueCryptContext context;
  if (!AcquireVerifyContext(*context.Put())) return Failed(PatchSignatureNoContext);

  UniqueCryptKey key;
  if (!CryptImportKey(context.Get(), reinterpret_cast<const BYTE*>(signature.publicKey.Data()),
                      DWORD(signature.publicKey.Size()), 0, 0, key.Put()))
    return Failed(PatchSignatureBadKey);

  UniqueCryptHash hash;
  if (!CryptCreateHash(context.Get(), CALG_SHA1, 0, 0, hash.Put())) return Failed(PatchSignatureNoHash);
  if (!CryptHashData(hash.Get(), static_cast<const BYTE*>(data), DWORD(length), 0))
    return Failed(PatchSignatureHashFailed);

  BOOL verified = CryptVerifySignatureA(hash.Get(), reinterpret_cast<const BYTE*>(signature.signature.Data()),
                                        DWORD(signature.signature.Size()), key.Get(), nullptr, 0);
  if (verified != TRUE) return Failed(PatchSignatureMismatch);
  return {PatchSignatureOk, ERROR_SUCCESS};
}
} // namespace

bool AcquireVerifyContext(HCRYPTPROV& context)
{
  context = 0;
  if (CryptAcquireContextA(&context, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return true;
  if (GetLastError() == DWORD(NTE_BAD_KEYSET) &&
      CryptAcquireContextA(&context, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET))
    return true;
  // Nothing for the caller's owner to release.
  context = 0;
  return false;
}

int VerifyPatchSignature(const void* data, uint32_t length, const PatchSignature& signature)
{
  // Releasing the objects may change the last error; the caller reports the
  // failed step's.
  Outcome outcome = Verify(data, length, signature);
  if (outcome.code != PatchSignatureOk) SetLastError(outcome.error);
  return outcome.code;
}
