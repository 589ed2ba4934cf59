#include "BankList.h"

#include "support/TextFile.h"

namespace {

constexpr int kBankIDField = 0;
constexpr int kDescriptionField = 4;
// The status column moved between releases of the list; it is the first of
// these that mentions ACTIVE at all.
constexpr int kFirstStatusField = 7;
constexpr int kLastStatusField = 9;
constexpr int kLastSupportField = 11;
constexpr int kHeaderLines = 2;

const QString& ActiveWord() {
  static const QString word = QStringLiteral("ACTIVE");
  return word;
}

const QString& WebConnectWord() {
  static const QString word = QStringLiteral("&WEB-CONNECT");
  return word;
}

}  // namespace

QStringList SplitBankListLine(QStringView line) {
  QStringList fields;
  if (line.isEmpty()) return fields;
  const qsizetype n = line.size();
  qsizetype i = 0;
  while (true) {
    QString field;
    if (i < n && line[i] == u'"') {
      ++i;
      while (i < n) {
        if (line[i] == u'"') {
          if (i + 1 < n && line[i + 1] == u'"') {
            field += u'"';
            i += 2;
            continue;
          }
          ++i;  // the closing quote
          break;
        }
        field += line[i];
        ++i;
      }
    }
    // Plain text, or whatever follows a closing quote up to the next tab.
    const qsizetype start = i;
    while (i < n && line[i] != u'\t') ++i;
    field += line.mid(start, i - start);
    fields << field;
    if (i >= n) break;
    ++i;  // past the tab; a tab at the end gives a last, empty field
  }
  return fields;
}

bool ReadBankListLine(QStringView line, TBankListEntry& entry) {
  const QStringList fields = SplitBankListLine(line);
  const int count = static_cast<int>(fields.size());
  int status = -1;
  for (int k = kFirstStatusField; k <= kLastStatusField && k < count; ++k) {
    if (fields[k].contains(ActiveWord(), Qt::CaseInsensitive)) {
      status = k;
      break;
    }
  }
  // INACTIVE contains ACTIVE too: only the exact word lists the bank.
  if (status >= 0 && fields[status].trimmed().toUpper() != ActiveWord()) return false;

  entry.BankID = count > kBankIDField ? fields[kBankIDField] : QString();
  entry.Description = count > kDescriptionField ? fields[kDescriptionField] : QString();
  entry.Supports.clear();
  const int firstSupport = status >= 0 ? status + 1 : kLastSupportField;
  for (int k = firstSupport; k <= kLastSupportField && k < count; ++k) {
    if (fields[k].contains(WebConnectWord(), Qt::CaseInsensitive)) {
      entry.Supports = fields[k].trimmed().toUpper();
      break;
    }
  }
  return true;
}

void TBankList::Clear() {
  FEntries.clear();
  FUpperBankID.clear();
  FUpperDescription.clear();
}

void TBankList::LoadFromLines(const QStringList& lines) {
  Clear();
  FEntries.reserve(static_cast<size_t>(lines.size()));
  for (qsizetype i = kHeaderLines; i < lines.size(); ++i) {
    // A blank line names no bank; a row for it could only be chosen by
    // mistake.
    if (lines[i].isEmpty()) continue;
    TBankListEntry entry;
    if (!ReadBankListLine(QStringView(lines[i]).left(kMaxLineChars), entry)) continue;
    FUpperBankID.push_back(entry.BankID.toUpper());
    FUpperDescription.push_back(entry.Description.toUpper());
    FEntries.push_back(std::move(entry));
  }
}

void TBankList::LoadFromFile(const QString& fileName) {
  QStringList lines;
  if (TextFile::ReadLines(fileName, lines) != TextFile::TReadResult::Ok) lines.clear();
  LoadFromLines(lines);
}

bool TBankList::Matches(int index, const QString& upperFilter) const {
  if (upperFilter.isEmpty()) return true;
  const auto i = static_cast<size_t>(index);
  return FUpperBankID[i].contains(upperFilter) || FUpperDescription[i].contains(upperFilter);
}
