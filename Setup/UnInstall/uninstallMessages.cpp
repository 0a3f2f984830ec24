#include "Setup/UnInstall/uninstallMessages.hpp"

#include "Es/Containers/array.hpp"

namespace
{
void Append(AutoArray<char>& out, const char* text)
{
  for (const char* s = text; s && *s; ++s) out.Add(*s);
}

RString Finish(AutoArray<char>& out)
{
  return out.Size() > 0 ? RString(out.Data(), out.Size()) : RString();
}

RString Compose(const char* text, const char* appName, const char* argument, bool format)
{
  AutoArray<char> out;
  for (const char* s = text ? text : ""; *s; ++s)
  {
    if (s[0] == '%' && s[1] == '0')
    {
      Append(out, appName);
      ++s;
      continue;
    }
    if (format && s[0] == '%' && s[1] == 's')
    {
      Append(out, argument);
      ++s;
      continue;
    }
    if (format && s[0] == '%' && s[1] == '%')
    {
      out.Add('%');
      ++s;
      continue;
    }
    out.Add(*s);
  }
  return Finish(out);
}
} // namespace

RString ComposeMessage(const char* text, const char* appName)
{
  return Compose(text, appName, nullptr, false);
}

RString ComposeFormattedMessage(const char* format, const char* appName, const char* argument)
{
  return Compose(format, appName, argument, true);
}

EndMessage ChooseEndMessage(const char* folderList, const char* endText, const char* endOkText, const char* appName)
{
  EndMessage message;
  RString formatted = ComposeFormattedMessage(endText, appName, folderList);
  if (folderList && *folderList)
  {
    message.text = formatted;
    message.askToDelete = true;
    return message;
  }
  RString ok = ComposeMessage(endOkText, appName);
  message.text = ok.IsEmpty() ? formatted : ok;
  return message;
}
