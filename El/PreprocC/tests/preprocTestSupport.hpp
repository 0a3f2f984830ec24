#pragma once
// Runs of the C-style preprocessor over files of a fresh folder, which is the
// current folder for the test: names stay relative, as the resolution of
// included names expects.

#include "El/PreprocC/preprocC.hpp"
#include "El/QStream/qstream.hpp"
#include "Es/tests/support/captureAppFrame.hpp"
#include "Es/tests/support/tempDir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace PreprocTest
{
inline std::string ReadAll(QOStream& out)
{
  QIStrStream in;
  in.InitFromOStream(out);
  std::string text(size_t(in.GetSize()), '\0');
  if (!text.empty()) in.Read(text.data(), text.size());
  return text;
}

struct RunResult
{
  bool ok = false;
  int error = 0;
  std::string output;
  // Every report of the hook's run, of any kind, in order.
  std::vector<std::string> messages;
  // The work of the run and the bytes of the files it opened.
  uint64_t work = 0;
  uint64_t bytesRead = 0;
};

class Files : public testing::Test
{
protected:
  Files() : _folder(_dir.Path()) {}

  void Write(const std::string& name, const std::string& text)
  {
    std::filesystem::path path = _dir.Path() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  // The hook's run (output, result, reports) and a direct run of the same
  // file for the error number.
  RunResult Run(const std::string& name, bool lineMarkers = false, const PreprocessorDefine* defines = nullptr)
  {
    RunResult result;
    PreprocessorOptions options;
    options.lineMarkers = lineMarkers;
    options.defines = defines;
    {
      CaptureAppFrame frame;
      QOStrStream out;
      CPreprocessorFunctions hook;
      result.ok = hook.PreprocessFile(out, name.c_str(), options);
      result.output = ReadAll(out);
      result.messages = frame.Texts();
    }
    {
      CaptureAppFrame quiet;
      QOStrStream out;
      FilePreprocessor preprocessor(lineMarkers);
      if (defines)
        for (const PreprocessorDefine* d = defines; d->name; d++) preprocessor.AddPredefined(d->name, d->value);
      bool ok = preprocessor.Process(out, name.c_str());
      EXPECT_EQ(ok, result.ok);
      EXPECT_EQ(ReadAll(out), result.output);
      result.error = preprocessor.GetError();
      result.work = preprocessor.GetWork();
      result.bytesRead = preprocessor.GetBytesRead();
    }
    return result;
  }

  RunResult RunText(const std::string& text)
  {
    Write("a.txt", text);
    return Run("a.txt");
  }

  TempDir _dir;
  CurrentFolder _folder;
};

// Input, output, result, error number and the hook's reports.
struct Case
{
  const char* input;
  const char* output;
  bool ok;
  int error;
  std::vector<std::string> messages;
};

inline std::string Repeated(const std::string& text, int times)
{
  std::string out;
  for (int i = 0; i < times; i++) out += text;
  return out;
}

// depth calls of F, each in the argument of the one around it.
inline std::string NestedCalls(int depth)
{
  return Repeated("F(", depth) + "a" + Repeated(")", depth);
}

// depth #ifndef blocks, each in the one around it, around inside.
inline std::string NestedBlocks(int depth, const std::string& inside)
{
  return Repeated("#ifndef A\n", depth) + inside + Repeated("#endif\n", depth);
}

inline std::string Escaped(const std::string& text)
{
  std::string out;
  for (char c : text)
  {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

inline void PrintTo(const Case& c, std::ostream* os)
{
  *os << '"' << Escaped(c.input) << '"';
}

class Golden : public Files, public testing::WithParamInterface<Case>
{
};

inline void CheckCase(const Case& c, const RunResult& r)
{
  EXPECT_EQ(Escaped(r.output), Escaped(c.output));
  EXPECT_EQ(r.ok, c.ok);
  EXPECT_EQ(r.error, c.error);
  EXPECT_EQ(r.messages, c.messages);
}
} // namespace PreprocTest
