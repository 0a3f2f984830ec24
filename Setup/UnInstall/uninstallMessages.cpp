/*
 * Composes the uninstaller's messages. One pass over a text copies it into a growing buffer and
 * puts in the application name and, for a format, one argument. English fallback texts sit in a
 * constant table searched by key. For the end of a run, ChooseEndKeys names two keys, and
 * ChooseEndMessage turns the texts found for them into one message. No state is kept between
 * calls.
 */
#include "Setup/UnInstall/uninstallMessages.hpp"

#include "Es/Containers/array.hpp"

#include <cstring>

namespace
{
// A null text adds nothing, so a missing name or argument leaves a gap in the message and no more.
void Append(AutoArray<char>& out, const char* text)
{
  for (const char* s = text; s && *s; ++s) out.Add(*s);
}

// The buffer holds no terminator, so its length is passed along; an empty one gives an empty
// string without touching its data.
RString Finish(AutoArray<char>& out)
{
  return out.Size() > 0 ? RString(out.Data(), out.Size()) : RString();
}

RString Compose(const char* text, const char* appName, const char* argument, bool format)
{
  AutoArray<char> out;
  // A null text counts as empty. Reading s[1] stays in bounds because s[0] is not the terminator
  // here.
  for (const char* s = text ? text : ""; *s; ++s)
  {
    // Replaced in both modes. The name goes to out, which is not scanned, so a name holding "%s"
    // keeps it.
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
    // As a format, "%%0" gives "%0": the pair is used up here and the 0 is copied alone. With
    // format false the first "%" is copied and "%0" then becomes the name.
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

namespace
{
struct BuiltInText
{
  const char* key;
  const char* text;
};

// Where folders are listed, "%s" touches the words on both sides because UserFolderListText brings
// the line breaks: one folder gives a newline, its path and another newline. A key without a row
// here gets null from BuiltInEnglishText.
constexpr BuiltInText builtInEnglish[] = {
  {MessageAppName, "%0 Uninstall"},
  {MessageLogNotFound, "The uninstall log %s was not found. The uninstallation cannot continue."},
  {MessageLogNotRead, "The uninstall log %s could not be read: it is not a file, or another program is using it. "
                      "The uninstallation cannot continue."},
  {MessageLogUnreadable,
   "The uninstall log %s holds nothing that can be removed: it may be damaged. Nothing was removed."},
  {MessageLogTooLarge, "The uninstall log %s is too large to be read. The uninstallation cannot continue."},
  {MessageTempFolder, "The temporary folder %s cannot be used: it is missing, it or a folder above it is a link to "
                      "another place, or no folder can be made in it. The uninstallation cannot start."},
  {MessageNoTempFolder, "The uninstaller cannot find the temporary folder: its path is not set or is too long. The "
                        "uninstallation cannot start."},
  {MessageCopy, "The file %s could not be copied to the temporary folder. The uninstallation cannot start."},
  {MessageStart, "The uninstaller's copy %s could not be started. The uninstallation cannot start."},
  {MessageNoProgram, "The uninstaller cannot find its own program file. The uninstallation cannot start."},
  {MessageNoTable, "The uninstaller's texts %s were not found. The uninstallation cannot start."},
  {MessageQuestion, "Do you want to remove %0 from your computer?"},
  {MessageEnd, "%0 was removed from your computer.\nThese folders with your saved games and settings are still "
               "there:%sDo you want to delete them too?"},
  {MessageEndOk, "%0 was removed from your computer."},
  {MessageEndPartly, "%0 was not removed completely: some items could not be removed. The uninstall log stays in "
                     "the game folder, so that the uninstallation can be run again.\nThese folders with your saved "
                     "games and settings are still there:%sDo you want to delete them too?"},
  {MessageEndPartlyOk, "%0 was not removed completely: some items could not be removed. The uninstall log stays "
                       "in the game folder, so that the uninstallation can be run again."},
  {MessageEndPartlyGone, "%0 was not removed completely: some items could not be removed. The uninstall log or the "
                         "uninstaller itself was removed with the rest, so the uninstallation cannot be run again.\n"
                         "These folders with your saved games and settings are still there:%sDo you want to delete "
                         "them too?"},
  {MessageEndPartlyGoneOk, "%0 was not removed completely: some items could not be removed. The uninstall log or "
                           "the uninstaller itself was removed with the rest, so the uninstallation cannot be run "
                           "again."},
  {MessageFoldersStayed, "These folders could not be deleted completely and are still there:%sThey hold links to "
                         "other places, which are left as they are, or files that could not be deleted."},
};
} // namespace

// A linear search that minds case. The result points into the constant table, so it stays valid
// and must not be freed.
const char* BuiltInEnglishText(const char* key)
{
  if (!key) return nullptr;
  for (const BuiltInText& text : builtInEnglish)
    if (strcmp(text.key, key) == 0) return text.text;
  return nullptr;
}

RString ComposeMessage(const char* text, const char* appName)
{
  return Compose(text, appName, nullptr, false);
}

RString ComposeFormattedMessage(const char* format, const char* appName, const char* argument)
{
  return Compose(format, appName, argument, true);
}

EndKeys ChooseEndKeys(bool partly, bool canRunAgain)
{
  // With nothing left behind, canRunAgain has no influence.
  if (!partly) return {MessageEnd, MessageEndOk};
  if (canRunAgain) return {MessageEndPartly, MessageEndPartlyOk};
  return {MessageEndPartlyGone, MessageEndPartlyGoneOk};
}

EndMessage ChooseEndMessage(const char* folderList, const char* endText, const char* endOkText, const char* appName)
{
  EndMessage message;
  // Composed before the list is tested, since both outcomes may use it; a null list puts nothing
  // in place of "%s".
  RString formatted = ComposeFormattedMessage(endText, appName, folderList);
  if (folderList && *folderList)
  {
    message.text = formatted;
    message.askToDelete = true;
    return message;
  }
  RString ok = ComposeMessage(endOkText, appName);
  // askToDelete keeps its false here, whichever text is taken.
  message.text = ok.IsEmpty() ? formatted : ok;
  return message;
}
