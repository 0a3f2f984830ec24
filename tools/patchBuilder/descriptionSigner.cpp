/*
 * Signs a block of bytes through CryptoAPI: the key blob is classified, a context acquired, the
 * key imported, the data hashed and the hash signed. The hash and the key must belong to the same
 * context, and the blob's class also decides which key slot signs. A failing step sets error and
 * returns at once.
 */
#include "tools/patchBuilder/descriptionSigner.hpp"

#include "KVSPatch/patchBuilderRules.hpp"
#include "KVSPatch/signature.hpp"
#include "Setup/Common/winHandles.hpp"
#include "tools/patchBuilder/builderSupport.hpp"

bool SignPatchDescription(const void* data, uint32_t size, const std::vector<unsigned char>& keyBlob,
                          std::vector<unsigned char>& signature, std::string& error)
{
  KeyBlobUse use = PrivateKeyBlobUse(keyBlob.data(), keyBlob.size());
  if (use == KeyBlobUse::NotAPrivateKey)
  {
    error = "the key is no PRIVATEKEYBLOB of an RSA key (openssl rsa -in key.pem -outform MSBLOB makes one)";
    return false;
  }
  // The owners release in reverse order: hash, key, context.
  UniqueCryptContext context;
  if (!AcquireVerifyContext(*context.Put()))
  {
    error = SystemError("no CryptoAPI context", GetLastError());
    return false;
  }
  UniqueCryptKey key;
  if (!CryptImportKey(context.Get(), keyBlob.data(), DWORD(keyBlob.size()), 0, 0, key.Put()))
  {
    error = SystemError("CryptoAPI refuses the key", GetLastError());
    return false;
  }
  UniqueCryptHash hash;
  if (!CryptCreateHash(context.Get(), CALG_SHA1, 0, 0, hash.Put()) ||
      !CryptHashData(hash.Get(), static_cast<const BYTE*>(data), DWORD(size), 0))
  {
    error = SystemError("cannot hash the description", GetLastError());
    return false;
  }
  // The imported pair signs in the slot that its algorithm gives it.
  DWORD slot = use == KeyBlobUse::Signature ? AT_SIGNATURE : AT_KEYEXCHANGE;
  // Without a buffer the call only reports how long the signature can be; the second call fills a
  // buffer of that length.
  DWORD length = 0;
  if (!CryptSignHashA(hash.Get(), slot, nullptr, 0, nullptr, &length) || length == 0)
  {
    error = SystemError("cannot sign the description", GetLastError());
    return false;
  }
  signature.assign(length, 0);
  if (!CryptSignHashA(hash.Get(), slot, nullptr, 0, signature.data(), &length))
  {
    error = SystemError("cannot sign the description", GetLastError());
    return false;
  }
  // The second call sets length to the bytes it really wrote, so no padding zeros stay behind
  // them.
  signature.resize(length);
  return true;
}
