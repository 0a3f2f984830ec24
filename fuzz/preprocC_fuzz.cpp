// C-style preprocessor: any text runs to success or to one of its error
// numbers without a fault, within its budget, and runs the same way twice.
// Every #include reads the input again, a few times per run at most.

#include "El/PreprocC/preprocC.hpp"
#include "El/QStream/qstream.hpp"
#include "fuzz/fuzzSupport.hpp"

#include <cstdlib>
#include <string>

namespace
{
// The fuzz build runs some fifty times slower than a release build: the runs
// here get a smaller budget of the same kind, so that one that spends all of
// it still ends well within the fuzzer's time limit.
constexpr PreprocBudget FuzzBudget{uint64_t(1) << 16, 8};

class InputPreprocessor : public Preproc
{
public:
  InputPreprocessor(const uint8_t* data, size_t size) : Preproc(FuzzBudget), _data(data), _size(size) {}

protected:
  QIStream* OpenInclude(const char*) override
  {
    // Each include of the input may include it again: bound the tree.
    if (_opened >= 8) return nullptr;
    _opened++;
    return new QIStrStream(_data, _size);
  }
  void CloseInclude(QIStream* in) override { delete in; }

private:
  const uint8_t* _data;
  size_t _size;
  int _opened = 0;
};

struct Run
{
  bool ok;
  int error;
  std::string output;
};

Run Preprocess(const uint8_t* data, size_t size)
{
  InputPreprocessor preprocessor(data, size);
  preprocessor.AddPredefined("FUZZ", "1");
  preprocessor.AddPredefined("F2", "a##b #c");
  QOStrStream out;
  Run run;
  run.ok = preprocessor.Process(out, "fuzz");
  run.error = preprocessor.GetError();
  if (preprocessor.GetWork() > FuzzBudget.For(preprocessor.GetBytesRead())) abort();
  QIStrStream in;
  in.InitFromOStream(out);
  run.output.resize(size_t(in.GetSize()));
  if (!run.output.empty()) in.Read(run.output.data(), run.output.size());
  return run;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  QuietAppFrame frame;
  Run first = Preprocess(data, size);
  switch (first.error)
  {
    case PENone:
    case PEOpen:
    case PEIncludeName:
    case PEParamList:
    case PEUnexpected:
    case PEUnknownDirective:
    case PEEndInArguments:
    case PETooManyArguments:
    case PETooFewArguments:
    case PEMissingName:
    case PEUnterminated:
    case PEExpansionTooLong:
    case PEMacrosTooDeep:
    case PEBlocksTooDeep: break;
    default: abort();
  }
  // A failed run always names its error.
  if (!first.ok && first.error == PENone) abort();
  Run second = Preprocess(data, size);
  if (second.ok != first.ok || second.error != first.error || second.output != first.output) abort();
  return 0;
}
