#pragma once
// The binarized form of a configuration tree: a header, then every class
// body with its entries, each followed by the bodies of its sub-classes, so
// that any class body can be found by its offset and read again on its own.
// One routine per kind serves both directions over a SerializeBinStream.
//
// Version 8 is written; 2, 3, 4, 7 and 8 are read. Versions below 8 store
// their texts in a string table and refer to them by index.

#include "El/ParamFile/paramClass.hpp"
#include "El/QStream/serializeBin.hpp"
#include "Es/Containers/array.hpp"
#include "Es/Containers/smartPtr.hpp"

#include <cstdint>

// The bytes 00 'r' 'a' 'P', read as a little-endian word.
constexpr int32_t ParamBinMagic = 0x50617200;
constexpr int32_t ParamBinVersion = 8;

// Binarized result codes (also the error codes of the transfer stream).
enum ParamBinResult : int32_t
{
  ParamBinOK = 0,
  ParamBinNotBinarized = 1,
  ParamBinBadVersion = 3,
  ParamBinStructure = 4,
  ParamBinNoFile = 5,
  ParamBinNoBankEntry = 6
};

// The state of one transfer; the transfer stream points at it while the
// transfer runs.
struct ParamFileContext
{
  ParamFileContext() = default;
  ParamFileContext(const ParamFileContext&) = delete;
  ParamFileContext& operator=(const ParamFileContext&) = delete;
  virtual ~ParamFileContext() = default;

  // Saving writes the magic; loading accepts only the magic, else error 1.
  virtual bool CheckMagic(SerializeBinStream& f);

  int32_t version = -1;
  // Texts of versions 2 to 7, by index.
  AutoArray<RStringB> strings;
  RefPtr<IParamClassSource> source;
  // Every class body is read at once; when clear, a source that can unload
  // gets placeholders.
  bool eager = true;
  int32_t enumOffset = -1;

  // Loading: the stream under the transfer. Its size bounds every offset
  // and count read from it.
  QIStream* input = nullptr;
  // The end of the class body being read: nothing of it lies past here.
  uint64_t end = 0;
  // Class bodies and arrays being read inside each other.
  int depth = 0;
  // A fault that leaves the rest of the data unreadable: reading stops.
  bool broken = false;
};

// The words after the magic. False for a version that is not read (the
// caller reports it) and for a damaged string table (error 4, reported).
bool ReadBinHeader(ParamFileContext& context, SerializeBinStream& f);

// A text field: zero-terminated in version 8, an index into the string
// table before.
void TransferParamString(SerializeBinStream& f, RStringB& text);

// Single class bodies read again from a whole binarized file (the file-name
// source and other sources over such a file). The stream is moved freely.
void RestoreClassFromBin(QIStream& in, IParamClassSource& source, ParamClass& cls);
// Only the base name of a version 8 body; other versions and a damaged
// header give true without a name, a damaged name false.
bool ReadBaseNameFromBin(QIStream& in, IParamClassSource& source, RStringB& out, const ParamClass& cls);

namespace ParamBinDetail
{
// Class bodies, restores and arrays nested deeper than this are a structure
// error, so that damaged offsets cannot exhaust the stack.
constexpr int MaxNesting = 128;
} // namespace ParamBinDetail
