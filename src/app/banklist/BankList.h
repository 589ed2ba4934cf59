#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

// One bank of the bank list that QuickBooks and Quicken install as
// "fidir.txt".
struct TBankListEntry {
  QString BankID;       // the INTU.BID value
  QString Description;  // the bank's name
  QString Supports;     // the Web Connect support field, trimmed and upper case; often empty
};

// Splits one line of the bank list at tabs. Consecutive tabs give empty
// fields and blanks stay part of a field. A field that starts with a double
// quote is quoted text: the quotes go, a doubled quote stands for one, and a
// tab inside the quotes is part of the field. An empty line has no fields.
QStringList SplitBankListLine(QStringView line);

// Reads one data line into entry; false when its status says the bank is
// not active (such banks are not offered). Fields the line lacks read as
// empty.
bool ReadBankListLine(QStringView line, TBankListEntry& entry);

// The active banks of one bank list file, with their identifier and name
// upper-cased once so that every refill of the lookup only compares.
class TBankList {
 public:
  // The longest line read. A bank's line is a few hundred characters; the
  // rest of a longer one is cut off before it is split, so that a damaged
  // or hostile file costs no more than a real one.
  static constexpr qsizetype kMaxLineChars = 4096;

  // The first two lines of the file are headers. Lines are cut at
  // kMaxLineChars.
  void LoadFromLines(const QStringList& lines);
  // A file that is missing or unreadable gives an empty list.
  void LoadFromFile(const QString& fileName);
  void Clear();

  bool IsEmpty() const { return FEntries.empty(); }
  int Count() const { return static_cast<int>(FEntries.size()); }
  const TBankListEntry& Entry(int index) const { return FEntries[static_cast<size_t>(index)]; }
  // Whether the identifier or the name of entry index contains upperFilter,
  // which must already be upper case; an empty filter matches every entry.
  bool Matches(int index, const QString& upperFilter) const;

 private:
  std::vector<TBankListEntry> FEntries;
  std::vector<QString> FUpperBankID;
  std::vector<QString> FUpperDescription;
};
