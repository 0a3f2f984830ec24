#pragma once
// The replaceable preprocessor that every text configuration passes through
// before it is parsed. The default copies the text unchanged; a program may
// point the hook at its own object before any configuration is read.

class QOStream;
class QFBank;

// One predefined macro; a list of them ends with a null name.
struct PreprocessorDefine
{
  const char* name;
  const char* value;
};

struct PreprocessorOptions
{
  // Null: no predefined macros.
  const PreprocessorDefine* defines = nullptr;
  // Write "#line" markers so that messages name the original files and lines.
  bool lineMarkers = false;
};

class PreprocessorFunctions
{
public:
  constexpr PreprocessorFunctions() = default;
  virtual ~PreprocessorFunctions() = default;

  // The entry of the bank, preprocessed into out; false when the bank does
  // not hold it or it cannot be read.
  virtual bool PreprocessBankFile(QOStream& out, QFBank& bank, const char* name, const PreprocessorOptions& options);
  // The file (a mounted bank is looked at first), preprocessed into out;
  // false when it does not exist or cannot be read.
  virtual bool PreprocessFile(QOStream& out, const char* name, const PreprocessorOptions& options);
};

// Valid from load: constant-initialised, never cleared.
extern PreprocessorFunctions* CurrentPreprocessorFunctions;
// The default object; the first call puts its destructor on the exit list.
PreprocessorFunctions& DefaultPreprocessorFunctions();
