// The signature check through CryptoAPI, against signatures that openssl
// made with the tests' own key pair.

#include "KVSPatch/signature.hpp"

#include "KVSPatch/patchPublicKey.hpp"
#include "KVSPatch/tests/testKeys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes Block(const unsigned char* data, int length) { return Bytes(data, data + length); }

// openssl writes the most significant byte first; CryptoAPI reads the reverse.
Bytes CryptoApiSignature()
{
  Bytes signature = Block(TestOpensslSignature, TestOpensslSignatureLength);
  std::reverse(signature.begin(), signature.end());
  return signature;
}

int Verify(const Bytes& data, const Bytes& key, const Bytes& signatureBytes)
{
  PatchSignature signature;
  signature.publicKey.Init(key.data(), int(key.size()));
  signature.signature.Init(signatureBytes.data(), int(signatureBytes.size()));
  return VerifyPatchSignature(data.data(), uint32_t(data.size()), signature);
}

enum class Change
{
  None,
  FlipOneBitOfTheData,
  Unreversed,
  Cut127Bytes,
  EmptySignature,
  JunkKey,
  NoKey
};

struct SignatureCase
{
  const char* _name;
  Change _change;
  int _code;
};

const SignatureCase signatureCases[] = {
  {"Good", Change::None, PatchSignatureOk},
  {"OneBitOfTheDescriptionFlipped", Change::FlipOneBitOfTheData, PatchSignatureMismatch},
  {"SignatureNotReversed", Change::Unreversed, PatchSignatureMismatch},
  {"Signature127Bytes", Change::Cut127Bytes, PatchSignatureMismatch},
  {"EmptySignature", Change::EmptySignature, PatchSignatureMismatch},
  {"JunkKeyBlob", Change::JunkKey, PatchSignatureBadKey},
  {"NoKey", Change::NoKey, PatchSignatureBadKey},
};

void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c._name; }

class SignatureCheck : public testing::TestWithParam<SignatureCase>
{
};

TEST_P(SignatureCheck, AnswersTheStepThatFailed)
{
  Bytes data = Block(TestSignedData, TestSignedDataLength);
  Bytes key = Block(TestPublicKey, TestPublicKeyLength);
  Bytes signature = CryptoApiSignature();
  ASSERT_EQ(signature.size(), 128u);
  switch (GetParam()._change)
  {
  case Change::None: break;
  case Change::FlipOneBitOfTheData: data[data.size() / 2] ^= 0x10; break;
  case Change::Unreversed: signature = Block(TestOpensslSignature, TestOpensslSignatureLength); break;
  case Change::Cut127Bytes: signature.resize(127); break;
  case Change::EmptySignature: signature.clear(); break;
  case Change::JunkKey:
    for (size_t i = 0; i < key.size(); i++) key[i] = (unsigned char)(i * 37 + 11);
    break;
  case Change::NoKey: key.clear(); break;
  }
  SetLastError(0);
  int code = Verify(data, key, signature);
  DWORD error = GetLastError();
  EXPECT_EQ(code, GetParam()._code);
  // The failed step's reason survives the release of the objects. Only a
  // signature of the right form has a fixed reason: an unreversed one may read
  // as a number past the modulus of the build's random key, which Wine's
  // provider refuses with another code.
  if (GetParam()._change == Change::FlipOneBitOfTheData)
  {
    EXPECT_EQ(error, DWORD(NTE_BAD_SIGNATURE));
  }
  if (code != PatchSignatureOk)
  {
    EXPECT_NE(error, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SignatureCheck, testing::ValuesIn(signatureCases));

// The compiled-in key is a key CryptoAPI takes: a signature of another key
// fails in the last step, not at the import.
TEST(PatchPublicKey, IsAPublicKeyBlobOf148Bytes)
{
  ASSERT_EQ(PatchPublicKeyLength, 148);
  EXPECT_EQ(PatchPublicKey[0], 0x06); // PUBLICKEYBLOB
  Bytes data = Block(TestSignedData, TestSignedDataLength);
  EXPECT_EQ(Verify(data, Block(PatchPublicKey, PatchPublicKeyLength), CryptoApiSignature()), PatchSignatureMismatch);
}
} // namespace
