#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "support/Message.h"

// Reading statement files into lines, and writing lines back atomically.
namespace TextFile {

// Splits text at CR LF, LF or a lone CR, as a text-file loader does; a final
// line break does not add an empty line.
QStringList SplitLines(QStringView text);

// The lines of a text, handed out one view at a time and split as SplitLines
// splits them, or the lines of a list. Readers walk a whole statement this
// way: a list of a large statement's lines would hold a string for each of
// its million lines beside the text. The text or list must outlive the
// source, and a view is valid as long as they are.
class TLineSource {
 public:
  explicit TLineSource(QStringView text);
  explicit TLineSource(const QStringList& lines);

  bool AtEnd() const { return FAtEnd; }
  // The next line, and past it; an empty view once at the end.
  QStringView Next();
  // The line Next would give, without moving.
  QStringView Peek() const { return FLine; }

 private:
  void Advance();

  QStringView FText;
  qsizetype FPos = 0;  // where the line after FLine starts in FText
  const QStringList* FList = nullptr;
  qsizetype FIndex = 0;  // the index of the line after FLine in FList
  QStringView FLine;
  bool FAtEnd = false;
};

enum class TReadResult { Ok, Missing, Unreadable };

// Reads a whole file's bytes, undecoded. On failure error (if given) says why.
TReadResult ReadBytes(const QString& fileName, QByteArray& bytes, TMessage* error = nullptr);

// A whole file's bytes to read from while this lives. A large regular file
// is mapped from the system's cache of it instead of being copied into
// fresh memory, which the system must first clear: most of reading a large
// file. Any other file is read as ReadBytes reads it. Another program may
// shorten a mapped file while it is read: the process does not end for
// it, the lost bytes read as zeros, and Changed tells that the bytes cannot
// be trusted, as it does when the file's size or modification time moved.
class TFileBytes {
 public:
  TFileBytes();
  ~TFileBytes();
  TFileBytes(const TFileBytes&) = delete;
  TFileBytes& operator=(const TFileBytes&) = delete;

  // As ReadBytes, with the same results and messages; mayMap false reads
  // the file whatever its size.
  TReadResult Read(const QString& fileName, TMessage* error = nullptr, bool mayMap = true);
  QByteArrayView View() const;
  bool Mapped() const;
  // The bytes when they were read rather than mapped; empty otherwise.
  const QByteArray& Bytes() const { return FBytes; }
  // Whether the mapped file changed since it was opened, so that what was
  // read from it may be a mixture of old and new bytes or hold zeros for
  // lost ones. Always false for bytes read.
  bool Changed() const;
  // Lets go of the bytes (and of the mapping) ahead of the destructor.
  void Release();

 private:
  struct TMapping;
  std::unique_ptr<TMapping> FMapping;
  QByteArray FBytes;
};

// Reads a whole file and decodes it: a byte-order mark decides; without one,
// valid UTF-8 is read as UTF-8 and anything else in the ANSI code page.
// On failure error (if given) says why.
TReadResult ReadLines(const QString& fileName, QStringList& lines, TMessage* error = nullptr);
// The same, as one text (to walk with a TLineSource).
TReadResult ReadText(const QString& fileName, QString& text, TMessage* error = nullptr);

// Writes bytes to fileName through a temporary file in the same folder that
// is renamed over the target only once everything is on disk, so a failed
// write never replaces a good file with half of a new one.
bool WriteAtomically(const QString& fileName, const QByteArray& bytes, TMessage* error = nullptr);

// WriteAtomically for bytes that are handed over in pieces while the rest
// is still being made: a thread of its own writes each piece into the
// temporary file, so that the system's taking in of a large file overlaps
// with making it instead of following it. The file is renamed over the
// target in Commit, once every piece is written; any failure leaves the
// target as it was, and Commit then tells the first one in the words
// WriteAtomically would use.
class TAtomicWriter {
 public:
  explicit TAtomicWriter(const QString& fileName);
  // Without a successful Commit the target is left as it was.
  ~TAtomicWriter();
  TAtomicWriter(const TAtomicWriter&) = delete;
  TAtomicWriter& operator=(const TAtomicWriter&) = delete;

  // Hands over the next piece; it waits only while several pieces are
  // still waiting to be written. Once a write failed, pieces are dropped.
  void Write(QByteArray piece);
  // An array whose bytes are written, emptied with its room kept, to be
  // filled again; an empty array when there is none yet.
  QByteArray Spare();
  // Writes last (the end of the file, written here rather than by the
  // thread, which a small file then never needs), waits for every piece
  // before it, and renames the file into place.
  bool Commit(const QByteArray& last, TMessage* error = nullptr);

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

}  // namespace TextFile
