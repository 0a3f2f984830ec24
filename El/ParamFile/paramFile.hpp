#pragma once
// The root of a configuration tree: a class named after its file, owning the
// tree, the tree's evaluator and the list of its classes that may be
// unloaded.

#include "El/ParamFile/paramArray.hpp"
#include "El/ParamFile/paramClass.hpp"
#include "El/ParamFile/paramEntry.hpp"
#include "El/ParamFile/paramEvaluator.hpp"
#include "El/ParamFile/paramValue.hpp"
#include "Es/Memory/freeOnDemand.hpp"
// Binarized format and sources
#include "El/ParamFile/paramBinary.hpp"
#include "El/ParamFile/paramSource.hpp"

class QFBank;

// A file whose classes can be unloaded takes part in the release of memory
// on demand by unloading them, oldest first.
class ParamFile : public ParamClass, public MemoryFreeOnDemandHelper
{
public:
  ParamFile() = default;
  ~ParamFile() override;

  // Empties the file: entries, name, index, access mode, evaluator, source.
  void Clear() override;
  ParamFile* GetFile() override { return this; }

  Evaluator* GetEvaluator() const { return _evaluator.GetRef(); }
  // Made through CurrentEvaluatorFunctions when the file has none.
  Evaluator* GetOrCreateEvaluator(int a, int b);

  // Classes of this tree that can be read again and hold no lock, oldest
  // first.
  void AddToUnloadList(ParamClass* cls) { _unloadList.Insert(cls); }
  void RemoveFromUnloadList(ParamClass* cls) { _unloadList.Delete(cls); }
  int GetUnloadCount() const { return _unloadList.Size(); }
  ParamClass* FirstUnloadable() const { return _unloadList.First(); }

  // --- Binarized format and release on demand (paramFileBin.cpp) ---
  // The whole-file transfer, both directions; the result is the stream's
  // error code.
  void SerializeFile(SerializeBinStream& f, IParamClassSource* source, ParamFileContext& context);
  // 0 success, 1 not binarized, 3 unsupported version, 4 structure error.
  // The name stays; a and b go to the evaluator factory.
  int LoadBinStream(QIStream& in, IParamClassSource* source, ParamFileContext& context, int a = 0, int b = 0);
  bool LoadBinFromStream(QIStream& in, IParamClassSource* source, int a = 0, int b = 0);
  // Version 8; the stream is left open.
  bool SaveBinStream(QOStream& out);
  bool IsRegisteredForRelease() const { return static_cast<const TLinkBidir<1>*>(this)->IsLinked(); }

  // The file name behind the last backslash (or its drive).
  RString GetDebugName() override;
  float Priority() override { return 0.2f; }
  uint32_t MemoryControlled() override { return uint32_t(GetUnloadCount()) * UnloadItemSize; }
  // Unloads the oldest class of the unload list.
  uint32_t FreeOneItem() override;

  // What one unloaded class counts for.
  static constexpr uint32_t UnloadItemSize = 200;

  // --- Loading, parsing and saving by name (paramFile.cpp) ---
  // The root's entries only, without a class header (paramWriter.cpp).
  void Save(QOStream& out, int indent, const char* eol) const override;
  // Owns the evaluator from now on; the previous one is deleted.
  void SetEvaluator(Evaluator* evaluator) { _evaluator = evaluator; }
  // The binarized form first, the text when the file is not binarized.
  bool Parse(const char* name, IParamClassSource* source = nullptr, int a = 0, int b = 0);
  bool ParseBank(QFBank& bank, const char* name, int a = 0, int b = 0);
  // Binarized result codes; 5 a missing file, 6 a missing or empty entry.
  int LoadBin(const char* name, IParamClassSource* source = nullptr, int a = 0, int b = 0);
  int LoadBinFile(const char* name, IParamClassSource* source, ParamFileContext& context, int a = 0, int b = 0);
  int LoadBinBank(QFBank& bank, const char* name, int a = 0, int b = 0);
  bool SaveBin(const char* name);
  // Text result codes: 0 (also for a missing file), 2 read error, 3 syntax
  // error or failed preprocessor, or the stream's error code.
  int ParseText(const char* name, IParamClassSource* source = nullptr, int a = 0, int b = 0);
  int ParseTextBank(QFBank& bank, const char* name, int a = 0, int b = 0);
  int ParseStream(QIStream& in, IParamClassSource* source = nullptr, int a = 0, int b = 0);
  // One string member "Line1", "Line2", ... per word; adds to the entries.
  int ParseList(const char* name, int a = 0, int b = 0);
  // Parses the file's own name again and merges it in: the text result code,
  // 12 when the merge fails, else 0.
  int Reload(int a = 0, int b = 0);

private:
  OwnedPtr<Evaluator> _evaluator;
  LinkBidirList<ParamClass> _unloadList;
};
