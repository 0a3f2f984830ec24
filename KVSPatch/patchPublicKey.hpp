#pragma once
// The key the patcher trusts: a CryptoAPI PUBLICKEYBLOB (148 bytes, a 1024-bit
// RSA key), named by the build setting KV_PATCH_PUBLIC_KEY or made for a build
// that names none. Compiled into the program, so that no payload resource can
// stand in for it.

extern const unsigned char PatchPublicKey[];
extern const int PatchPublicKeyLength;
