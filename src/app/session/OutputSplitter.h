#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>
#include <vector>

// Cutting one conversion into several files: one per account, and files no
// larger than an upload limit.
namespace OutputSplitter {

// One row as the size split sees it.
struct TSizedRow {
  qint64 Day = 0;     // whole days of its date
  int Account = 0;    // index into the overheads
  qint64 Bytes = 0;   // its record in the file
};

// Cuts rows into parts, each holding whole days where it can, in date
// order: the sum of base, each part's rows and the overhead of each account
// present in it stays within limit. A single day too large for one part is
// cut between its rows; a single row too large goes alone into its part.
// Answers row indices, each exactly once; rows of equal day keep their order.
std::vector<std::vector<int>> SplitBySize(const std::vector<TSizedRow>& rows, qint64 base,
                                          const std::vector<qint64>& accountOverhead, qint64 limit);

// A size such as 350K (K = 1,000 bytes), 2M, or plain bytes; 0 when the
// text is not one.
qint64 ParseSize(const QString& text);

// Text safe inside a file name: letters, digits, "-" and "_" only, so an
// account number from a statement can never point elsewhere ("../x").
QString SafeNamePart(const QString& text);

// output.qbo -> output-ACCOUNT.qbo, output-2.qbo, output-ACCOUNT-2.qbo: the
// account when given, the part number when there is more than one part.
QString PartFileName(const QString& output, const QString& account, int part, int parts);

// name itself, or when a name of used (compared without letter case, as
// some file systems do) has it, name with _2, _3 ... before the extension;
// the answer is added to used.
QString UniqueName(const QString& name, QSet<QString>& used);

}  // namespace OutputSplitter
