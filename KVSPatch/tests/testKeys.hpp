#pragma once
// The tests' throw-away key pair, made at build time (never the key the
// patcher trusts), and a fixture that openssl signed with it.

// PUBLICKEYBLOB and PRIVATEKEYBLOB (MSBLOB) of the pair.
extern const unsigned char TestPublicKey[];
extern const int TestPublicKeyLength;
extern const unsigned char TestPrivateKey[];
extern const int TestPrivateKeyLength;
// KVSPatch/tests/signatureFixture.txt and its signature as openssl writes it:
// most significant byte first, the reverse of what CryptoAPI reads.
extern const unsigned char TestSignedData[];
extern const int TestSignedDataLength;
extern const unsigned char TestOpensslSignature[];
extern const int TestOpensslSignatureLength;
