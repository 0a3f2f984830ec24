#pragma once
// Signing the patch description, the other half of VerifyPatchSignature.

#include <cstdint>
#include <string>
#include <vector>

// Signs size bytes of data with a CryptoAPI PRIVATEKEYBLOB of an RSA key
// (what `openssl rsa -outform MSBLOB` writes): PKCS #1 v1.5 over the SHA-1
// digest, least significant byte first, as "VERSION.CFG.SIGN" holds it. False,
// with error set, when the blob is no private RSA key or CryptoAPI refuses.
bool SignPatchDescription(const void* data, uint32_t size, const std::vector<unsigned char>& keyBlob,
                          std::vector<unsigned char>& signature, std::string& error);
