#pragma once
// The uninstaller's messages: texts of its string table (UTF-8) with "%0"
// replaced by the application name and a format's "%s" by its argument, all
// by hand. The name comes from the log and the argument from the system, so
// neither is ever read as a format, and no length limit cuts them.

#include "Es/Strings/rString.hpp"

// Keys of the string table.
constexpr char MessageAppName[] = "UNINSTALL_APP_NAME";           // caption of every box
constexpr char MessageLogNotFound[] = "UNINSTALL_FAIL_NOTFOUND";  // format: the log's path
constexpr char MessageLogNotRead[] = "UNINSTALL_FAIL_OPEN";       // format: the log's path
constexpr char MessageLogUnreadable[] = "UNINSTALL_FAIL_UNREADABLE"; // format: the log's path
constexpr char MessageLogTooLarge[] = "UNINSTALL_FAIL_TOOLARGE";  // format: the log's path
// First phase, after Yes: what the elevated copy could not get.
constexpr char MessageTempFolder[] = "UNINSTALL_FAIL_TEMP";       // format: the temporary folder
constexpr char MessageNoTempFolder[] = "UNINSTALL_FAIL_NOTEMP";   // the system names no temporary folder
constexpr char MessageCopy[] = "UNINSTALL_FAIL_COPY";             // format: the file not copied
constexpr char MessageStart[] = "UNINSTALL_FAIL_START";           // format: the copy not started
// Without the program's own path, which finds the table, and without the
// table: built in only.
constexpr char MessageNoProgram[] = "UNINSTALL_FAIL_SELF";
constexpr char MessageNoTable[] = "UNINSTALL_FAIL_TABLE";         // format: the table's path
constexpr char MessageQuestion[] = "UNINSTALL_QUESTION";          // first phase: confirm
constexpr char MessageEnd[] = "UNINSTALL_END";                    // format: the folders left
constexpr char MessageEndOk[] = "UNINSTALL_END_OK";               // no folders left
// The same two when something the log names could not be removed; they say
// that the log stays, so that the uninstallation can be run again.
constexpr char MessageEndPartly[] = "UNINSTALL_END_PARTLY";
constexpr char MessageEndPartlyOk[] = "UNINSTALL_END_PARTLY_OK";
// The same two when, besides, the log or the uninstaller itself is gone, so
// that it cannot be run again.
constexpr char MessageEndPartlyGone[] = "UNINSTALL_END_PARTLY_GONE";
constexpr char MessageEndPartlyGoneOk[] = "UNINSTALL_END_PARTLY_GONE_OK";
// After Yes: the user folders still there (format: the folders).
constexpr char MessageFoldersStayed[] = "UNINSTALL_END_STAYED";

// The English text of every key above, built into the program for when no
// string table can be read or the table lacks the key; null for another key.
// The same texts as the table's English column.
const char* BuiltInEnglishText(const char* key);

// The application name until the log's first line is read.
constexpr char DefaultAppName[] = "Unknown Application";

// Every "%0" of text replaced by appName, left to right; what is put in is
// not read again.
RString ComposeMessage(const char* text, const char* appName);

// A text used as a format with one text argument: "%0" gives appName, "%s"
// gives argument, "%%" one "%"; any other "%" stays as it is. One pass, so
// neither inserted text is read again.
RString ComposeFormattedMessage(const char* format, const char* appName, const char* argument);

struct EndMessage
{
  RString text;
  // Yes/No with the warning icon, Yes deleting the folders; otherwise an
  // information box.
  bool askToDelete = false;
};

// The keys of the replay's end texts (with folders left, and without).
struct EndKeys
{
  const char* end;
  const char* endOk;
};
// By what is on disk: whether something the log names is still there, and
// whether the uninstallation can be run again (the log, the program and its
// table are still in the game folder).
EndKeys ChooseEndKeys(bool partly, bool canRunAgain);

// The last message of the replay: with folders left (folderList not empty),
// the end text formatted with the list; with none, the end-ok text, or the
// formatted end text (with an empty list) when that text is empty.
EndMessage ChooseEndMessage(const char* folderList, const char* endText, const char* endOkText,
                            const char* appName);
