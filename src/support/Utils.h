#pragma once

#include <QString>
#include <functional>

// Small services the whole program shares: where files go, the version
// string, message boxes and handing documents to the desktop.

// Folder numbers in the Windows shell's numbering, so callers name the same
// folders on every platform.
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_PERSONAL = 0x0005;         // documents
constexpr int CSIDL_APPDATA = 0x001A;          // per-user application data
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;   // application data of all users
constexpr int CSIDL_PROFILE = 0x0028;          // the user's home folder

// The folder for a CSIDL number, without a trailing separator; empty when this
// platform has no such folder. The per-user application data is the XDG
// configuration folder, documents and home the XDG user folders.
QString GetSpecialFolder(int csidl);
QString GetDocumentsFolder();       // no trailing separator
QString GetCommonAppDataFolder();   // no trailing separator
// The user's downloads folder, or the documents folder when it does not exist.
QString GetDownloadsFolder();       // no trailing separator
// The temporary-files folder, with a trailing separator.
QString GetTempFolder();
// base (the documents folder when empty) + name, with a trailing separator;
// the folder and its missing parents are created, failures are silent.
QString GetDataFolder(const QString& name, const QString& base = QString());

// The folder the program runs from, where "origin.txt" is looked for.
// Tests point it elsewhere; an empty folder restores the real one.
QString ProgramFolder();
void SetProgramFolder(const QString& folder);

// The file version of the program ("3.0.9.0"), followed by "-" and the first
// line of "origin.txt" beside it (at most 50 characters, trimmed) when that
// line is not empty. exeName names another program file: its folder gives
// the origin file, and only the running program has a known file version.
QString GetAppVersionString(const QString& exeName = QString());

// Message-box styles and answers, in the Windows numbering the callers use.
constexpr int MB_OK = 0x0000;
constexpr int MB_OKCANCEL = 0x0001;
constexpr int MB_YESNOCANCEL = 0x0003;
constexpr int MB_YESNO = 0x0004;
constexpr int MB_ICONERROR = 0x0010;
constexpr int MB_ICONQUESTION = 0x0020;
constexpr int MB_ICONWARNING = 0x0030;
constexpr int MB_ICONINFORMATION = 0x0040;
constexpr int MB_DEFBUTTON1 = 0x0000;
constexpr int MB_DEFBUTTON2 = 0x0100;
constexpr int MB_DEFBUTTON3 = 0x0200;
constexpr int MB_TYPEMASK = 0x000F;
constexpr int MB_ICONMASK = 0x00F0;
constexpr int MB_DEFMASK = 0x0F00;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a message and returns the button pressed. The window installs a
// handler that shows a real box; without one the message goes to standard
// error and the box's default button is the answer, as if Enter were pressed.
using TMessageBoxHandler = std::function<int(const QString& text, int flags, const QString& caption)>;
void SetMessageBoxHandler(TMessageBoxHandler handler);  // empty: standard error again

// The caption of every message box that does not bring its own.
void SetMessageCaption(const QString& caption);
QString MessageCaption();
int ShowMessageBox(const QString& text, int flags = MB_OK | MB_ICONINFORMATION, const QString& caption = QString());

// Hands a file, folder or web address to the desktop to open; failures are
// ignored. The default runs xdg-open with the target as its only argument,
// never through a shell, so no character of a file name is interpreted.
using TDocumentOpener = std::function<void(const QString& target)>;
void SetDocumentOpener(TDocumentOpener opener);  // empty: xdg-open again
void OpenDocument(const QString& target);

// Every U+00A0 and every U+C2A0 (a no-break space whose two UTF-8 bytes were
// read as one UTF-16 unit) becomes a plain blank; other spaces stay.
QString NormalizeSpaces(const QString& text);

inline QString IfThenStr(bool condition, const QString& a, const QString& b) { return condition ? a : b; }

// Back to defaults: real program folder, no caption, standard-error
// messages, xdg-open.
void ResetUtilsState();
