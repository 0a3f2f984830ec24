#include "El/ParamFile/preprocessor.hpp"

#include "El/QStream/qbstream.hpp"
#include "El/QStream/qstream.hpp"
#include "Es/Framework/exitList.hpp"

namespace
{
// Destroyed only by the exit action that DefaultPreprocessorFunctions registers.
constinit LoadTimeObject<PreprocessorFunctions> DefaultPreprocessor;

// The stream copied unchanged; a stream that reports an error gives false,
// so that a file that could not be read is never parsed as empty text.
bool CopyUnchanged(QIFStreamB& in, QOStream& out)
{
  if (in.GetError() != LSOK) return false;
  in.CopyTo(out);
  return in.GetError() == LSOK;
}
} // namespace

constinit PreprocessorFunctions* CurrentPreprocessorFunctions = &DefaultPreprocessor.object;

PreprocessorFunctions& DefaultPreprocessorFunctions()
{
  JoinExitList<DefaultPreprocessor>();
  return DefaultPreprocessor.object;
}

bool PreprocessorFunctions::PreprocessBankFile(QOStream& out, QFBank& bank, const char* name,
                                               const PreprocessorOptions&)
{
  if (!bank.HasFile(name)) return false;
  QIFStreamB in;
  in.OpenFromBank(&bank, name);
  return CopyUnchanged(in, out);
}

bool PreprocessorFunctions::PreprocessFile(QOStream& out, const char* name, const PreprocessorOptions&)
{
  if (!FileExist(name)) return false;
  QIFStreamB in;
  in.Open(name);
  return CopyUnchanged(in, out);
}
