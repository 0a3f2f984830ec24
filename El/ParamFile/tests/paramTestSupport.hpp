/*
 * Turns strings, saved entries and captured messages into standard library values that a test can
 * compare directly. Both SaveText overloads write to a memory stream that ReadAll then drains into
 * a string. The fault helpers filter what a CaptureAppFrame collected, while the evaluator classes
 * log each call into one shared vector and become reachable through the global hook that
 * EvaluatorHookScope swaps.
 */
#pragma once
// Shared helpers of the configuration tests.

#include "El/ParamFile/paramFile.hpp"
#include "El/QStream/qstream.hpp"
#include "Es/tests/support/captureAppFrame.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ParamTest
{
inline std::string Str(const RString& text) { return text.CStr(); }
inline std::string Str(const RStringB& text) { return text.CStr(); }

inline std::string ReadAll(QOStream& out)
{
  QIStrStream in;
  in.InitFromOStream(out);
  std::string text(size_t(in.GetSize()), '\0');
  // An empty stream skips the read and gives an empty string.
  if (!text.empty()) in.Read(text.data(), text.size());
  return text;
}

inline std::string SaveText(const ParamEntry& entry, int indent = 0, const char* eol = "\n")
{
  QOStrStream out;
  entry.Save(out, indent, eol);
  return ReadAll(out);
}

inline std::string SaveText(const IParamArrayValue& value, int indent = 0, const char* eol = "\n")
{
  QOStrStream out;
  value.Save(out, indent, eol);
  return ReadAll(out);
}

// Records the bytes a check value is given.
class ByteSum : public ParamCheckValueAccumulator
{
public:
  void Add(const void* data, int size) override
  {
    const auto* p = static_cast<const uint8_t*>(data);
    // Appends, so the bytes of successive calls run together in call order.
    bytes.insert(bytes.end(), p, p + size);
  }
  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Texts of the messages of one kind, and of level-3 errors.
inline std::vector<std::string> Level3(const CaptureAppFrame& frame)
{
  std::vector<std::string> texts;
  for (const auto& m : frame.Messages())
    if (m.kind == CaptureAppFrame::ErrorLevel && m.level == 3) texts.push_back(m.text);
  return texts;
}

// "El\ParamFile\paramFile(<line>) : text" has that text.
inline bool IsFault(const std::string& message, const std::string& text)
{
  const std::string prefix = "El\\ParamFile\\paramFile(";
  const std::string suffix = ") : " + text;
  // The middle must hold at least one character: for "No owner" the prefix takes 23 and the suffix
  // 12, so the message needs 36 or more. This length test also comes before the last compare,
  // whose start position would otherwise wrap below zero on a short message.
  return message.compare(0, prefix.size(), prefix) == 0 && message.size() > prefix.size() + suffix.size() &&
         message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0;
}

inline bool HasFault(const CaptureAppFrame& frame, const std::string& text)
{
  for (const auto& m : frame.Texts(CaptureAppFrame::Failure))
    if (IsFault(m, text)) return true;
  return false;
}

// An evaluator that answers a fixed number and records its calls.
class RecordingEvaluator : public Evaluator
{
public:
  explicit RecordingEvaluator(std::vector<std::string>& calls, float number) : _calls(calls), _number(number) {}
  void BeginContext() override { Record("begin"); }
  void EndContext() override { Record("end"); }
  float EvaluateFloat(const char* text) override
  {
    Record(std::string("float ") + text);
    return _number;
  }
  RString EvaluateString(const char* text) override
  {
    Record(std::string("string ") + text);
    // The brackets mark text that went through the evaluator: "a" comes back as "<a>".
    return RString((std::string("<") + text + ">").c_str());
  }

protected:
  void Record(std::string call) { _calls.push_back(std::move(call)); }

private:
  std::vector<std::string>& _calls;
  float _number;
};

class RecordingEvaluatorFunctions : public EvaluatorFunctions
{
public:
  Evaluator* CreateEvaluator(int a, int b, int flag) override
  {
    arguments = {a, b, flag};
    // The evaluator keeps a reference to calls, so this object must outlive it. The number is
    // copied, so a later change reaches only evaluators created afterwards.
    return new RecordingEvaluator(calls, number);
  }
  std::vector<int> arguments;
  std::vector<std::string> calls;
  float number = 2.5f;
};

// Points the evaluator hook at a test object for the scope.
class EvaluatorHookScope
{
public:
  // Saves the old hook before the body replaces it; nested scopes must therefore end in reverse
  // order. The functions object is not owned and must stay alive for the scope.
  explicit EvaluatorHookScope(EvaluatorFunctions* functions) : _previous(CurrentEvaluatorFunctions)
  {
    CurrentEvaluatorFunctions = functions;
  }
  ~EvaluatorHookScope() { CurrentEvaluatorFunctions = _previous; }
  EvaluatorHookScope(const EvaluatorHookScope&) = delete;
  EvaluatorHookScope& operator=(const EvaluatorHookScope&) = delete;

private:
  EvaluatorFunctions* _previous;
};
} // namespace ParamTest
