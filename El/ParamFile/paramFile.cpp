/*
 * Fills a configuration tree from a named file, a bank entry or an open stream, and saves it in
 * binarized form. A load by name tries the binarized form and turns to text only when the data is
 * not binarized. Text runs through the preprocessor into memory and then through ParseStream,
 * which clears the tree, makes an evaluator, parses the root body and attaches the source. Reload
 * parses into a second file object and merges that in, so a failed parse leaves the present tree
 * as it was.
 */
#include "El/ParamFile/paramFile.hpp"

// Loading, parsing and saving by name
#include "El/ParamFile/paramParser.hpp"
#include "El/ParamFile/preprocessor.hpp"
#include "El/QStream/qbstream.hpp"
#include "Es/Framework/appFrame.hpp"

ParamFile::~ParamFile()
{
  // Inside a destructor this call stays with ParamFile's own Clear, even for a derived object. It
  // runs while the unload list still exists, because the classes on that list go with the entries.
  Clear();
  _unloadList.Clear();
  _evaluator.Free();
}

void ParamFile::Clear()
{
  // Links between classes are dropped while the entries still exist, before any class is deleted.
  DropLinksDeep();
  DestroyEntries();
  _access = PADefault;
  SetName(RStringB());
  _evaluator.Free();
  _source.Free();
}

// The arguments count only for the call that makes the evaluator; later calls return the existing
// one whatever they pass.
Evaluator* ParamFile::GetOrCreateEvaluator(int a, int b)
{
  if (_evaluator.IsNull()) _evaluator = CurrentEvaluatorFunctions->CreateEvaluator(a, b, 1);
  return _evaluator.GetRef();
}

// --- Loading, parsing and saving by name --------------------------------------

namespace
{
// The text of a preprocessor run, read line by line so that messages name
// the lines that the line markers give.
QIStrStream* ReadBack(QOStrStream& out)
{
  auto* in = new QIStrStream;
  in->InitFromOStream(out);
  return in;
}

class PreprocessedText
{
public:
  explicit PreprocessedText(QOStrStream& out) : _in(ReadBack(out)) {}
  QIPreprocessedStream& Stream() { return _in; }

private:
  QIPreprocessedStream _in;
};

PreprocessorOptions TextOptions()
{
  PreprocessorOptions options;
  options.lineMarkers = true;
  return options;
}

// A node unlinks itself from whichever list holds it, so any list of the
// release link's kind can take it off the release list.
void LeaveReleaseList(IMemoryFreeOnDemand* holder)
{
  LinkBidirList<IMemoryFreeOnDemand, TLinkBidir<1>> any;
  any.Delete(holder);
}

// A failed stream always gives a failure code, even when it names none.
int StreamResult(const QIStream& in, int result)
{
  // A stream failure outranks the parse result, so a syntax error that follows a broken read is
  // given as the read's error.
  if (!in.Fail()) return result;
  return in.GetError() != LSOK ? int(in.GetError()) : ConfigParseReadError;
}
} // namespace

// A missing file gives false, because LoadBin answers ParamBinNoFile, while ParseText on its own
// counts a missing file as success. Version and structure errors also end here without a try as
// text.
bool ParamFile::Parse(const char* name, IParamClassSource* source, int a, int b)
{
  int result = LoadBin(name, source, a, b);
  if (result == ParamBinOK) return true;
  if (result != ParamBinNotBinarized) return false;
  return ParseText(name, source, a, b) == ConfigParseOK;
}

bool ParamFile::ParseBank(QFBank& bank, const char* name, int a, int b)
{
  int result = LoadBinBank(bank, name, a, b);
  if (result == ParamBinOK) return true;
  if (result != ParamBinNotBinarized) return false;
  return ParseTextBank(bank, name, a, b) == ConfigParseOK;
}

int ParamFile::LoadBin(const char* name, IParamClassSource* source, int a, int b)
{
  ParamFileContext context;
  return LoadBinFile(name, source, context, a, b);
}

int ParamFile::LoadBinFile(const char* name, IParamClassSource* source, ParamFileContext& context, int a, int b)
{
  // Emptied and named before the check, so a missing file leaves an empty tree that bears the new
  // name.
  Clear();
  SetName(RStringB(name));
  if (!FileExist(name)) return ParamBinNoFile;
  QIFStreamB in;
  in.Open(name);
  // Keeps the name set above.
  return LoadBinStream(in, source, context, a, b);
}

int ParamFile::LoadBinBank(QFBank& bank, const char* name, int a, int b)
{
  Clear();
  SetName(RStringB(name));
  QIFStreamB in;
  in.OpenFromBank(&bank, name);
  if (in.Fail() || in.GetSize() == 0) return ParamBinNoBankEntry;
  RefPtr<IParamClassSource> source(new ParamClassOwnerNoUnload(RStringB(name)));
  ParamFileContext context;
  return LoadBinStream(in, source.GetRef(), context, a, b);
}

bool ParamFile::SaveBin(const char* name)
{
  QOFStream out;
  out.Open(name);
  bool ok = SaveBinStream(out);
  // Closed even when writing failed, and the result counts, since buffered data may be written
  // only now.
  bool closed = out.Close();
  return ok && closed && !out.Fail();
}

int ParamFile::ParseText(const char* name, IParamClassSource* source, int a, int b)
{
  RStringB fileName(name);
  SetName(fileName);
  // This returns before ParseStream clears anything, so a missing file changes the name and keeps
  // the entries.
  if (!FileExist(name)) return ConfigParseOK;
  QOStrStream out;
  if (!CurrentPreprocessorFunctions->PreprocessFile(out, name, TextOptions())) return ConfigParseSyntaxError;
  PreprocessedText text(out);
  int result = ParseStream(text.Stream(), source, a, b);
  SetName(fileName);
  return StreamResult(text.Stream(), result);
}

int ParamFile::ParseTextBank(QFBank& bank, const char* name, int a, int b)
{
  RStringB fileName(name);
  SetName(fileName);
  if (!bank.HasFile(name)) return ConfigParseOK;
  QOStrStream out;
  if (!CurrentPreprocessorFunctions->PreprocessBankFile(out, bank, name, TextOptions()))
    return ConfigParseSyntaxError;
  PreprocessedText text(out);
  RefPtr<IParamClassSource> source(new ParamClassOwnerNoUnload(fileName));
  int result = ParseStream(text.Stream(), source.GetRef(), a, b);
  SetName(fileName);
  return StreamResult(text.Stream(), result);
}

int ParamFile::ParseStream(QIStream& in, IParamClassSource* source, int a, int b)
{
  // The name stays, so that a message about the whole file can name it.
  RStringB name = GetName();
  Clear();
  SetName(name);
  // Clear has freed the old evaluator, so the new one is made after it, and before the first word
  // is parsed.
  SetEvaluator(CurrentEvaluatorFunctions->CreateEvaluator(a, b, 1));
  if (Evaluator* evaluator = GetEvaluator()) evaluator->BeginContext();
  bool rootClosed = false;
  int result = ParamParserDetail::ParseRootBody(in, *this, rootClosed);
  if (Evaluator* evaluator = GetEvaluator()) evaluator->EndContext();
  SetFile(this);

  RefPtr<IParamClassSource> kept(source);
  if (source && source->CanUnload())
  {
    LogMessage("Config %s: a parsed source can unload, it is kept loaded", source->GetDebugName().CStr());
    kept = new ParamClassOwnerIndirectNoUnload(source);
  }
  // Off the list first, so that RegisterFreeOnDemand finds an unlinked node.
  LeaveReleaseList(this);
  if (!kept.IsNull() && kept->CanUnload()) RegisterFreeOnDemand(this);
  SetSource(kept.GetRef(), true);

  if (in.Fail()) return ConfigParseReadError;
  // A '}' at root level ends the body early. In "a=1; } b=2;" the b stays unread, Eof is false and
  // the result is a syntax error, although a is already in the tree.
  if (rootClosed && !in.Eof())
  {
    ReportError("Config %s: some input after EndOfFile.", GetName().CStr());
    return ConfigParseSyntaxError;
  }
  return result;
}

int ParamFile::ParseList(const char* name, int a, int b)
{
  SetName(RStringB(name));
  if (!FileExist(name)) return ConfigParseOK;
  QOStrStream out;
  if (!CurrentPreprocessorFunctions->PreprocessFile(out, name, TextOptions())) return ConfigParseSyntaxError;
  PreprocessedText text(out);
  ParseConfigList(*this, text.Stream(), a, b);
  return StreamResult(text.Stream(), ConfigParseOK);
}

int ParamFile::Reload(int a, int b)
{
  ParamFile fresh;
  RStringB name = GetName();
  int result = fresh.ParseText(name.CStr(), GetSource(), a, b);
  if (result != ConfigParseOK) return result;
  // Taken over before fresh is destroyed, which would delete the evaluator along with it.
  _evaluator.Move(fresh._evaluator);
  bool merged = Update(fresh);
  // Values read before the merge point at this file either way.
  SetFile(this);
  return merged ? int(ConfigParseOK) : int(LSUnknownError);
}
