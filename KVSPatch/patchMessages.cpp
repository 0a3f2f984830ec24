#include "KVSPatch/patchMessages.hpp"

#include "Es/Framework/appFrame.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

int MessageBoxFunctions::Show(HWND owner, const char* text, const char* caption, UINT type)
{
  return MessageBoxA(owner, text, caption, type);
}

namespace
{
constinit MessageBoxFunctions GDefaultMessageBoxFunctions;

// Set from the patch description on the worker thread, before any message
// that shows them is loaded there.
constinit RString GAppName;
constinit RString GVersion;
constinit bool GAppNameSet = false;
constinit bool GVersionSet = false;

const char* const AppNameMacro = "#APPNAME";
// More than any message holds.
constexpr int MessageScratchSize = 4096;
const char* const VersionMacro = "#VERSION";

// Appends value to out (room characters left) and returns how many it wrote.
// As a format, every "%" becomes "%%", and a pair the room would split is left out.
int CopyValue(char* out, int room, const char* value, bool asFormat)
{
  int written = 0;
  for (const char* s = value; *s && written < room; ++s)
  {
    if (asFormat && *s == '%')
    {
      if (room - written < 2) break;
      out[written++] = '%';
    }
    out[written++] = *s;
  }
  return written;
}

void ReplaceOne(const char* text, const char* macro, const char* value, char* buffer, int size, bool asFormat)
{
  const int room = size - 1;
  const int macroLength = (int)strlen(macro);
  int written = 0;
  const char* s = text;
  while (written < room)
  {
    const char* found = strstr(s, macro);
    if (!found)
    {
      int rest = (int)strlen(s);
      if (rest > room - written) rest = room - written;
      memcpy(buffer + written, s, rest);
      written += rest;
      break;
    }
    int before = (int)(found - s);
    if (before >= room - written)
    {
      // The macro starts past the room: the text before it is cut there.
      memcpy(buffer + written, s, room - written);
      written = room;
      break;
    }
    memcpy(buffer + written, s, before);
    written += before;
    written += CopyValue(buffer + written, room - written, value, asFormat);
    s = found + macroLength;
  }
  buffer[written] = 0;
}

// Step 2 of the look-up: the entry in the block of the user's language.
// False when that language has no block for the id.
bool LoadFromUserLanguageBlock(HINSTANCE instance, int messageId, char* scratch, int size)
{
  LANGID language = LANGIDFROMLCID(GetUserDefaultLCID());
  HRSRC info = FindResourceExA(instance, RT_STRING, MAKEINTRESOURCEA(messageId / 16 + 1), language);
  if (!info) return false;
  HGLOBAL loaded = LoadResource(instance, info);
  const WCHAR* units = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  DWORD bytes = SizeofResource(instance, info);
  if (!units) return true;
  // Bounded by the resource's size, not only by the 16 lengths it claims.
  const WCHAR* end = units + bytes / sizeof(WCHAR);
  const WCHAR* entry = units;
  for (int index = 0; index < 16 && entry < end; ++index)
  {
    int length = *entry++;
    if (length > end - entry) length = (int)(end - entry);
    if (index == messageId % 16)
    {
      if (length == 0) return true;
      int needed = WideCharToMultiByte(CP_ACP, 0, entry, length, nullptr, 0, nullptr, nullptr);
      if (needed <= 0) return true;
      std::unique_ptr<char[]> converted(new (std::nothrow) char[needed]);
      if (!converted) return true;
      WideCharToMultiByte(CP_ACP, 0, entry, length, converted.get(), needed, nullptr, nullptr);
      int copy = needed < size - 1 ? needed : size - 1;
      memcpy(scratch, converted.get(), copy);
      scratch[copy] = 0;
      return true;
    }
    entry += length;
  }
  return true;
}

void LoadMessage(HINSTANCE instance, int messageId, char* buffer, int size, bool asFormat)
{
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (messageId < 0) return;
  // The raw message is read whole, so that the cut to the buffer falls on the
  // replaced text, never inside a macro.
  const int scratchSize = size > MessageScratchSize ? size : MessageScratchSize;
  std::unique_ptr<char[]> scratch(new (std::nothrow) char[scratchSize]);
  std::unique_ptr<char[]> named(new (std::nothrow) char[size]);
  if (!scratch || !named) return;
  scratch[0] = 0;
  if (!LoadFromUserLanguageBlock(instance, messageId, scratch.get(), scratchSize))
  {
    if (LoadStringA(instance, messageId, scratch.get(), scratchSize) <= 0) scratch[0] = 0;
  }
  ReplaceOne(scratch.get(), AppNameMacro, AppNameValue(), named.get(), size, asFormat);
  ReplaceOne(named.get(), VersionMacro, VersionValue(), buffer, size, asFormat);
}
} // namespace

constinit MessageBoxFunctions* CurrentMessageBoxFunctions = &GDefaultMessageBoxFunctions;

int PatchMessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
  return CurrentMessageBoxFunctions->Show(owner, text, caption, type);
}

void SetAppNameValue(const char* value)
{
  GAppName = value;
  GAppNameSet = true;
}

void SetVersionValue(const char* value)
{
  GVersion = value;
  GVersionSet = true;
}

RString AppNameValue()
{
  return GAppNameSet ? GAppName : RString("Korvane");
}

RString VersionValue()
{
  return GVersionSet ? GVersion : RString("9.99");
}

void ReplaceMessageMacros(const char* text, char* buffer, int size, bool asFormat)
{
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  std::unique_ptr<char[]> named(new (std::nothrow) char[size]);
  if (!named) return;
  ReplaceOne(text ? text : "", AppNameMacro, AppNameValue(), named.get(), size, asFormat);
  ReplaceOne(named.get(), VersionMacro, VersionValue(), buffer, size, asFormat);
}

void LoadLocalizedString(HINSTANCE instance, int messageId, char* buffer, int size)
{
  LoadMessage(instance, messageId, buffer, size, false);
}

void LoadLocalizedFormat(HINSTANCE instance, int messageId, char* buffer, int size)
{
  LoadMessage(instance, messageId, buffer, size, true);
}

void ShowErrorMessage(HINSTANCE instance, const char* text, UINT flags)
{
  char caption[256];
  LoadLocalizedString(instance, 1, caption, sizeof caption);
  LogMessage("%s", text);
  PatchMessageBox(nullptr, text, caption, flags);
}

int AskAbortRetryIgnore(HINSTANCE instance, HWND owner, bool retryAllowed, int messageId, ...)
{
  char caption[256];
  LoadLocalizedString(instance, 1, caption, sizeof caption);
  char format[1024];
  LoadLocalizedFormat(instance, messageId, format, sizeof format);
  char text[2048];
  va_list arg;
  va_start(arg, messageId);
  if (vsnprintf(text, sizeof text, format, arg) < 0) text[0] = 0;
  va_end(arg);

  UINT type = MB_ABORTRETRYIGNORE | MB_ICONWARNING;
  if (retryAllowed) type |= MB_DEFBUTTON2;
  for (;;)
  {
    int answer = PatchMessageBox(owner, text, caption, type);
    // A box that could not be shown must neither retry nor ask without end.
    if (answer == IDABORT || answer == 0 || answer == -1) return AnswerAbort;
    if (answer == IDIGNORE) return AnswerIgnore;
    if (retryAllowed) return AnswerRetry;
  }
}
