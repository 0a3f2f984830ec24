#pragma once
// Test double of the output hook: records every message instead of printing
// it, and puts the previous hook back when it goes out of scope.

#include "Es/Framework/appFrame.hpp"

#include <mutex>
#include <string>
#include <vector>

class CaptureAppFrame : public AppFrameFunctions
{
public:
  enum Kind
  {
    Log,
    Warning,
    MessageA,
    Failure,
    MessageB,
    Error,
    ErrorLevel,
    FileError,
    Print,
    PrintAt
  };

  struct Message
  {
    Kind kind;
    std::string text;
    int level = 0;          // ErrorLevel
    int a = 0, b = 0, c = 0; // Print, PrintAt
  };

  CaptureAppFrame();
  ~CaptureAppFrame() override;
  CaptureAppFrame(const CaptureAppFrame&) = delete;
  CaptureAppFrame& operator=(const CaptureAppFrame&) = delete;

  void LogV(const char* format, va_list arg) override;
  void WarningV(const char* format, va_list arg) override;
  void MessageAV(const char* format, va_list arg) override;
  void FailureV(const char* format, va_list arg) override;
  void MessageBV(const char* format, va_list arg) override;
  void ErrorV(const char* format, va_list arg) override;
  void ErrorLevelV(int level, const char* format, va_list arg) override;
  void FileErrorV(const char* format, va_list arg) override;
  void PrintText(int a, const char* text) override;
  void PrintTextAt(int a, int b, int c, const char* text) override;

  std::vector<Message> Messages() const;
  // Texts of every message, or of one kind only.
  std::vector<std::string> Texts() const;
  std::vector<std::string> Texts(Kind kind) const;
  bool Contains(const std::string& text) const;
  size_t Count() const;
  void Clear();

private:
  void Record(Kind kind, const char* format, va_list arg, int level = 0);
  mutable std::mutex _lock;
  std::vector<Message> _messages;
  AppFrameFunctions* _previous;
};
