// Where tables come from besides delimited text (spreadsheets, HTML tables),
// the mapping profiles, and the path from file bytes to transactions.
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

#include "readers/TabularReader.h"
#include "support/DateTime.h"
#include "support/ZipArchive.h"

namespace Tabular {

namespace {

// Turns file bytes into a TTable, works out a TMapping for it, and passes both on to be read as
// transactions. Prepare is the centre: it picks a reader by the first bytes and the head of the
// text, fits a saved profile if one applies, lets Detect fill what is still open and decides
// whether the file is recognised. Preview stops there, while a load goes on to ReadTransactions
// and may still withdraw the recognition. Profiles are small INI files whose first data row is
// stored relative to the header, so a loaded one must pass through FitProfile before its row
// numbers mean anything. The spreadsheet and HTML readers share the column limit and both drop
// trailing empty cells, which the header comparison relies on.
constexpr quint32 kMaxSheetPart = 256u * 1024 * 1024;  // an unpacked part larger than this is refused
constexpr int kMaxSheetColumns = 4096;

// Unpacks one part of the archive into memory. An absent part and one over the limit both come
// back as empty bytes, so callers treat them alike: without shared strings or styles the reading
// goes on, without a sheet it fails.
QByteArray ReadPart(TZipArchive& zip, const QString& name) {
  const TZipEntry* entry = zip.ZipEntries().Find(name);
  if (!entry || entry->CentralDirectoryFile().UnCompressedSize() > kMaxSheetPart) return QByteArray();
  std::unique_ptr<TStream> stream = zip.OpenFile(name);
  if (!stream) return QByteArray();
  QByteArray out;
  char buffer[65536];
  for (;;) {
    const qint64 n = stream->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, n);
    // The size in the archive's directory is only a claim, so the bytes really unpacked are
    // counted against the same limit.
    if (static_cast<quint64>(out.size()) > kMaxSheetPart) return QByteArray();
  }
  return out;
}

// "AB12" -> 27 (0-based column).
int ColumnOfReference(QStringView ref) {
  // Letters are digits in base 26 that run from 1 to 26, with no zero. For "AB12", A gives 1, B
  // gives 1 * 26 + 2 = 28, the digits end the loop, and taking 1 off gives 27. A reference without
  // leading letters gives -1, and the caller then uses the next free column.
  int col = 0;
  qsizetype i = 0;
  for (; i < ref.size() && ref[i].isLetter(); ++i) col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
  return i == 0 ? -1 : col - 1;
}

// Built-in number formats that show dates, and custom ones with day, month
// or year codes outside quotes and brackets.
bool IsDateFormat(int id, const QString& code) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
    return true;
  // An id outside the ranges above with no custom code of its own counts as a plain number.
  if (code.isEmpty()) return false;
  bool quoted = false, bracket = false;
  // Only d and y decide. A code with m alone is not taken for a date, because m can also mean
  // minutes. In "[Red]0.00" the d stands inside brackets and is passed over, so the format stays a
  // number.
  for (QChar c : code) {
    if (c == u'"') quoted = !quoted;
    else if (c == u'[') bracket = true;
    else if (c == u']') bracket = false;
    else if (!quoted && !bracket && (c == u'd' || c == u'D' || c == u'y' || c == u'Y')) return true;
  }
  return false;
}

}  // namespace

bool ReadXlsx(const QByteArray& bytes, TTable& table, TMessage* error) {
  table = TTable();
  // A std::exception thrown while opening or reading the archive is turned into a plain "not a
  // spreadsheet" answer at the end, so it does not reach the caller.
  try {
    TBytesStream stream(bytes);
    TZipArchive zip;
    zip.OpenArchive(&stream);
    // The first sheet of the workbook, by its relation.
    QString sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
    {
      QString firstId;
      QXmlStreamReader wb(ReadPart(zip, QStringLiteral("xl/workbook.xml")));
      // The loop stops at the first sheet that has an id, which is the first in workbook order and
      // need not be sheet1.xml. If the workbook part is absent, the id stays empty and the default
      // path above is used. A parse error also ends the loop, since atEnd() is then true.
      while (!wb.atEnd() && firstId.isEmpty()) {
        if (wb.readNext() == QXmlStreamReader::StartElement && wb.name() == u"sheet") {
          for (const QXmlStreamAttribute& a : wb.attributes())
            if (a.name() == u"id") firstId = a.value().toString();
        }
      }
      QXmlStreamReader rels(ReadPart(zip, QStringLiteral("xl/_rels/workbook.xml.rels")));
      while (!firstId.isEmpty() && !rels.atEnd()) {
        if (rels.readNext() == QXmlStreamReader::StartElement && rels.name() == u"Relationship" &&
            rels.attributes().value(QLatin1StringView("Id")) == firstId) {
          // A target with a leading slash counts from the root of the archive, where entry names
          // have no such slash. Other targets are relative to the xl folder.
          QString target = rels.attributes().value(QLatin1StringView("Target")).toString();
          if (target.startsWith(u'/')) sheetPath = target.mid(1);
          else sheetPath = QStringLiteral("xl/") + target;
          break;
        }
      }
    }
    // Cells of type "s" hold only an index into this list, so an entry must be added for every si
    // element, even an empty one, or the later indexes would shift.
    QStringList shared;
    {
      QXmlStreamReader x(ReadPart(zip, QStringLiteral("xl/sharedStrings.xml")));
      QString current;
      bool inSi = false;
      while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
          if (x.name() == u"si") {
            inSi = true;
            current.clear();
          } else if (x.name() == u"t" && inSi) {
            // One string may be split into several t runs by formatting, so the runs are joined
            // until the si element closes.
            current += x.readElementText(QXmlStreamReader::IncludeChildElements);
          } else if (x.name() == u"rPh") {
            x.skipCurrentElement();  // phonetic hints are not the text
          }
        } else if (t == QXmlStreamReader::EndElement && x.name() == u"si") {
          shared.append(current);
          inSi = false;
        }
      }
    }
    // Holds whether a cell style shows a date, indexed by the s attribute of a cell. Order and
    // count must therefore follow the xf elements inside cellXfs exactly.
    QList<bool> dateStyles;
    {
      QHash<int, QString> formats;
      QXmlStreamReader x(ReadPart(zip, QStringLiteral("xl/styles.xml")));
      // xf elements also occur in other lists of the styles part, such as cellStyleXfs. Counting
      // those would shift the index.
      bool inXfs = false;
      while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
          if (x.name() == u"numFmt")
            formats.insert(x.attributes().value(QLatin1StringView("numFmtId")).toInt(), x.attributes().value(QLatin1StringView("formatCode")).toString());
          else if (x.name() == u"cellXfs")
            inXfs = true;
          else if (x.name() == u"xf" && inXfs) {
            const int id = x.attributes().value(QLatin1StringView("numFmtId")).toInt();
            // A single pass is enough because the custom formats stand before cellXfs in the part.
            // An id without a custom code gives an empty string, and the id alone then decides.
            dateStyles.append(IsDateFormat(id, formats.value(id)));
          }
        } else if (t == QXmlStreamReader::EndElement && x.name() == u"cellXfs") {
          inXfs = false;
        }
      }
    }
    const QByteArray sheet = ReadPart(zip, sheetPath);
    if (sheet.isEmpty()) {
      if (error) *error = TText::WhyNoReadableSheet;
      return false;
    }
    QXmlStreamReader x(sheet);
    QStringList row;
    int rowNumber = 0;
    while (!x.atEnd()) {
      const auto t = x.readNext();
      if (t == QXmlStreamReader::StartElement && x.name() == u"row") {
        row.clear();
        rowNumber = x.attributes().value(QLatin1StringView("r")).toInt();
      } else if (t == QXmlStreamReader::StartElement && x.name() == u"c") {
        const auto attrs = x.attributes();
        const QString type = attrs.value(QLatin1StringView("t")).toString();
        const int style = attrs.value(QLatin1StringView("s")).toInt();
        int col = ColumnOfReference(attrs.value(QLatin1StringView("r")));
        // A cell without a usable reference follows directly after the last one stored in the row.
        if (col < 0) col = static_cast<int>(row.size());
        QString value;
        // Reads on to the end of this cell. An empty element also yields an end token, so the loop
        // cannot run into the next cell. The value comes from v, or from the t runs of text stored
        // in the cell itself, while a formula is passed over in favour of its stored result.
        while (!(x.isEndElement() && x.name() == u"c") && !x.atEnd()) {
          x.readNext();
          if (x.isStartElement() && x.name() == u"v") value = x.readElementText();
          else if (x.isStartElement() && x.name() == u"t") value += x.readElementText();
        }
        if (type == u"s") {
          // An index beyond the list gives an empty cell, as QList::value returns a default there.
          value = shared.value(value.toInt());
        } else if ((type.isEmpty() || type == u"n") && !value.isEmpty() && dateStyles.value(style)) {
          // Dates are day counts from the end of 1899 with the time as a fraction.
          bool ok = false;
          const double serial = value.toDouble(&ok);
          // The bounds keep zero, negative and very large numbers as they are even under a date
          // style. A serial of 45000.75 is floored to 45000, so the time of day is dropped and
          // only the date is written.
          if (ok && serial > 0 && serial < 200000)
            value = DateTime::ToQDate(std::floor(serial)).toString(Qt::ISODate);
        }
        // Empty cells may be left out of the file, so the gap is padded to keep later cells in
        // their own columns. After A and D, B and C are filled in as empty. A cell whose column is
        // already taken is ignored, and so is one beyond the column limit.
        if (col < kMaxSheetColumns) {
          while (row.size() < col) row.append(QString());
          if (row.size() == col) row.append(value.trimmed());
        }
      } else if (t == QXmlStreamReader::EndElement && x.name() == u"row") {
        while (!row.isEmpty() && row.last().isEmpty()) row.removeLast();
        // Rows and Lines must grow together, since they are matched by index. Where the file gives
        // no row number, the count of rows kept so far stands in for it.
        if (!row.isEmpty()) {
          table.Columns = std::max(table.Columns, static_cast<int>(row.size()));
          table.Rows.append(row);
          table.Lines.append(rowNumber > 0 ? rowNumber : static_cast<int>(table.Rows.size()));
        }
      }
    }
    // Damaged XML is an error only if it left no rows; otherwise the rows read before the damage
    // are kept. A sound sheet without rows returns true, and Prepare then reports the empty table.
    if (x.hasError() && table.Rows.isEmpty()) {
      if (error) *error = TMessage(TText::WhySheetUnreadable, {x.errorString()});
      return false;
    }
    return true;
  } catch (const std::exception&) {
    if (error) *error = TText::WhyNotSpreadsheet;
    return false;
  }
}

namespace {

// Replaces entities in one pass without looking at its own output again: "&amp;lt;" becomes "&lt;"
// and not "<". Whatever cannot be resolved stays as written.
QString DecodeEntities(QStringView s) {
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] != u'&') {
      out += s[i];
      continue;
    }
    const qsizetype semi = s.indexOf(u';', i);
    // An ampersand without a semicolon within ten characters is ordinary text, as in "Smith &
    // Sons".
    if (semi < 0 || semi - i > 10) {
      out += s[i];
      continue;
    }
    const QStringView name = s.mid(i + 1, semi - i - 1);
    QChar c;
    if (name == u"amp") c = u'&';
    else if (name == u"lt") c = u'<';
    else if (name == u"gt") c = u'>';
    else if (name == u"quot") c = u'"';
    else if (name == u"apos") c = u'\'';
    else if (name == u"nbsp") c = u' ';
    else if (name.startsWith(u'#')) {
      bool ok = false;
      const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                                                 : name.mid(1).toUInt(&ok, 10);
      // Only codes that fit a single QChar are converted. A larger one leaves c null, so the
      // entity is kept as text.
      if (ok && code > 0 && code < 0xFFFF) c = QChar(static_cast<char16_t>(code));
    }
    if (c.isNull()) {
      out += s[i];
      continue;
    }
    out += c;
    // Continues on the semicolon, which the loop's own step then passes.
    i = semi;
  }
  return out;
}

}  // namespace

bool ReadHtmlTable(QStringView text, TTable& table) {
  // Bank "spreadsheets" that are web pages: rows are <tr>, cells <td> or
  // <th>; tags inside a cell are dropped. Closing tags are optional.
  table = TTable();
  QStringList row;
  QString cellText;
  bool inRow = false, inCell = false;
  int line = 1, rowLine = 1;
  // Entities are decoded only now, after the tags are gone, so a "&lt;" in a cell is never
  // mistaken for the start of a tag. Calling this with no cell open adds nothing, which lets both
  // the opening and the closing tag call it.
  const auto endCell = [&] {
    if (inCell && row.size() < kMaxSheetColumns) row.append(DecodeEntities(cellText).simplified());
    inCell = false;
    cellText.clear();
  };
  // Closes an open cell first, so that a row without closing tags keeps its last value. Rows with
  // nothing in them are not stored.
  const auto endRow = [&] {
    endCell();
    while (!row.isEmpty() && row.last().isEmpty()) row.removeLast();
    if (inRow && !row.isEmpty()) {
      table.Columns = std::max(table.Columns, static_cast<int>(row.size()));
      table.Rows.append(row);
      table.Lines.append(rowLine);
    }
    row.clear();
    inRow = false;
  };
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text[i];
    if (c == u'\n') ++line;
    if (c != u'<') {
      if (inCell) cellText += c;
      ++i;
      continue;
    }
    const qsizetype close = text.indexOf(u'>', i);
    // A tag that is never finished ends the reading; the row open at that point is still stored
    // after the loop.
    if (close < 0) break;
    QStringView tag = text.mid(i + 1, close - i - 1).trimmed();
    const bool ending = tag.startsWith(u'/');
    if (ending) tag = tag.mid(1);
    qsizetype nameEnd = 0;
    while (nameEnd < tag.size() && tag[nameEnd].isLetterOrNumber()) ++nameEnd;
    const QString name = tag.left(nameEnd).toString().toLower();
    // The position jumps past the whole tag, so the line breaks inside it have to be counted here.
    for (qsizetype k = i; k < close; ++k)
      if (text[k] == u'\n') ++line;
    if (name == u"tr") {
      // Opening and closing tags both end the row in progress. In "<tr><td>a<td>b<tr>" the second
      // td stores a, and the last tr stores b and then the row.
      if (inRow) endRow();
      if (!ending) {
        inRow = true;
        rowLine = line;
      }
    } else if (name == u"td" || name == u"th") {
      endCell();
      if (!ending) {
        // A cell outside a tr starts a row of its own accord.
        if (!inRow) {
          inRow = true;
          rowLine = line;
        }
        inCell = true;
      }
    } else if (name == u"table" && ending) {
      if (inRow) endRow();
    } else if (name == u"br" && inCell) {
      // A break becomes a space, or the words on either side would run together.
      cellText += u' ';
    } else if ((name == u"script" || name == u"style") && !ending) {
      // Skips to the closing tag so that a "<" within script or style content is not read as
      // markup. Without a closing tag the rest of the text is skipped.
      const qsizetype end = text.indexOf(QStringLiteral("</") + name, close, Qt::CaseInsensitive);
      i = end < 0 ? text.size() : end;
      continue;
    }
    i = close + 1;
  }
  if (inRow) endRow();
  return !table.Rows.isEmpty();
}

namespace {

// Decoded, trimmed and in lower case, so the tests on it need only lower-case literals. 4096 bytes
// are enough for 2048 characters even in UTF-16.
QString HeadText(const QByteArray& bytes) {
  QString head = DecodeText(bytes.left(4096)).left(2048).trimmed().toLower();
  return head;
}

// The text must begin with a tag as well as mention one of these, so a delimited file with
// "<table" in some cell is not taken for a web page.
bool IsHtml(const QString& head) {
  return head.startsWith(u'<') &&
         (head.contains(QStringLiteral("<html")) || head.contains(QStringLiteral("<table")) ||
          head.contains(QStringLiteral("<!doctype html")));
}

}  // namespace

bool LooksTabular(const QByteArray& bytes) {
  // The signature of a zip archive, which is what an .xlsx file is. Whether it holds a sheet is
  // found out later by ReadXlsx.
  if (bytes.startsWith("PK\x03\x04")) return true;
  const QString head = HeadText(bytes);
  // An OFX statement says so where it starts; a table that merely mentions
  // OFX in a cell (a list of statement files, say) is still a table.
  const QString start = head.trimmed();
  if (start.startsWith(QStringLiteral("ofxheader")) || start.startsWith(QStringLiteral("<ofx")) ||
      (start.startsWith(QStringLiteral("<?")) && head.contains(QStringLiteral("<ofx"))))
    return false;
  if (head.startsWith(QStringLiteral("!type")) || head.startsWith(QStringLiteral("!account")) ||
      head.startsWith(QStringLiteral("!option")) || head.startsWith(QStringLiteral("!clear")))
    return false;
  // Whatever is neither OFX nor QIF by its start is accepted; Prepare decides whether a date and
  // an amount can be found in it.
  return true;
}

// ---------------------------------------------------------------------------
// Profiles

namespace {

const QString kProfileSuffix = QStringLiteral(".csvmap");

// These words are the stored form in profiles and must match SeparatorFromName. Another character
// gives an empty name, which is read back as a null separator, meaning detect.
QString SeparatorName(QChar c) {
  switch (c.unicode()) {
    case u',': return QStringLiteral("comma");
    case u';': return QStringLiteral("semicolon");
    case u'\t': return QStringLiteral("tab");
    case u'|': return QStringLiteral("pipe");
    default: return QString();
  }
}

QChar SeparatorFromName(const QString& s) {
  if (s == u"comma") return u',';
  if (s == u"semicolon") return u';';
  if (s == u"tab") return u'\t';
  if (s == u"pipe") return u'|';
  return QChar();
}

QString OrderName(TDateOrder o) {
  switch (o) {
    case TDateOrder::DMY: return QStringLiteral("DMY");
    case TDateOrder::MDY: return QStringLiteral("MDY");
    case TDateOrder::YMD: return QStringLiteral("YMD");
    default: return QStringLiteral("auto");
  }
}

// An absent or unknown name falls back to Auto, so the order is then left to detection.
TDateOrder OrderFromName(const QString& s) {
  if (s == u"DMY") return TDateOrder::DMY;
  if (s == u"MDY") return TDateOrder::MDY;
  if (s == u"YMD") return TDateOrder::YMD;
  return TDateOrder::Auto;
}

// Trailing blanks are dropped because the table readers here drop them too, while blanks between
// names stay to keep the positions.
QStringList NormalizedCells(const QStringList& cells) {
  QStringList out;
  for (const QString& c : cells) out << NormalizeHeader(c);
  while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  return out;
}

// The row of the table that holds the header, or -1.
int FindHeaderRow(const TTable& table, const QStringList& header) {
  const QStringList want = NormalizedCells(header);
  // An empty header would equal a row whose cells all normalise to nothing, so it matches no row
  // at all.
  if (want.isEmpty()) return -1;
  // The whole row must agree, in the same order, since a profile's roles go by column position.
  // Only the first 40 rows are searched.
  for (int r = 0; r < std::min<int>(40, static_cast<int>(table.Rows.size())); ++r)
    if (NormalizedCells(table.Rows[r]) == want) return r;
  return -1;
}

// The share of a profile's header names found in some early row.
double HeaderOverlap(const TTable& table, const QStringList& header) {
  // Unlike FindHeaderRow, order does not matter here. With four names in the profile and three of
  // them in a row, the share is 0.75. A blank name is counted in the total but never as found.
  const QStringList want = NormalizedCells(header);
  // A single name is too little to tell a changed layout from an unrelated file. This also keeps
  // the division below from having a zero divisor.
  if (want.size() < 2) return 0;
  double best = 0;
  for (int r = 0; r < std::min<int>(40, static_cast<int>(table.Rows.size())); ++r) {
    const QStringList have = NormalizedCells(table.Rows[r]);
    int common = 0;
    for (const QString& w : want)
      if (!w.isEmpty() && have.contains(w)) ++common;
    best = std::max(best, static_cast<double>(common) / static_cast<double>(want.size()));
  }
  return best;
}

}  // namespace

bool SaveProfile(const QString& folder, const QString& name, const TMapping& m, QString* error) {
  // The name becomes part of a path, so folder separators are refused.
  if (name.trimmed().isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) {
    if (error) *error = QStringLiteral("The profile name cannot be used as a file name.");
    return false;
  }
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(name.trimmed() + kProfileSuffix);
  // QSettings merges into an existing file, so the old one goes first, or keys no longer written
  // would live on.
  QFile::remove(path);
  QSettings s(path, QSettings::IniFormat);
  s.beginGroup(QStringLiteral("mapping"));
  s.setValue(QStringLiteral("separator"), SeparatorName(m.Separator));
  s.setValue(QStringLiteral("encoding"), m.Encoding);
  s.setValue(QStringLiteral("headerrow"), m.HeaderRow);
  // Data rows are kept relative to the header and the end, so a later file
  // with more rows is read whole.
  s.setValue(QStringLiteral("skiptop"), std::max(0, m.FirstRow - (m.HeaderRow >= 0 ? m.HeaderRow + 1 : 0)));
  s.setValue(QStringLiteral("header"), m.Header);
  QStringList roles;
  for (TRole r : m.Roles) roles << RoleKey(r);
  s.setValue(QStringLiteral("roles"), roles);
  s.setValue(QStringLiteral("dateorder"), OrderName(m.DateOrder));
  s.setValue(QStringLiteral("decimalmark"), m.DecimalMark.isNull() ? QString() : QString(m.DecimalMark));
  s.setValue(QStringLiteral("negate"), m.Negate);
  s.endGroup();
  // Forces the write now; before it, status() could not tell of a failure to write.
  s.sync();
  if (s.status() != QSettings::NoError) {
    if (error) *error = QStringLiteral("The profile could not be written.");
    return false;
  }
  return true;
}

bool LoadProfile(const QString& fileName, TMapping& m) {
  if (!QFileInfo(fileName).isFile()) return false;
  QSettings s(fileName, QSettings::IniFormat);
  s.beginGroup(QStringLiteral("mapping"));
  const QStringList roles = s.value(QStringLiteral("roles")).toStringList();
  // Roles are what make a file a profile. Leaving before m is reset means the caller's mapping is
  // untouched on failure.
  if (roles.isEmpty()) return false;
  m = TMapping();
  m.Separator = SeparatorFromName(s.value(QStringLiteral("separator")).toString());
  m.Encoding = s.value(QStringLiteral("encoding")).toString();
  m.HeaderRow = s.value(QStringLiteral("headerrow"), TMapping::kNone).toInt();
  m.FirstRow = s.value(QStringLiteral("skiptop"), 0).toInt();  // made absolute when applied
  m.Header = s.value(QStringLiteral("header")).toStringList();
  for (const QString& r : roles) m.Roles << RoleFromKey(r);
  m.DateOrder = OrderFromName(s.value(QStringLiteral("dateorder")).toString());
  const QString mark = s.value(QStringLiteral("decimalmark")).toString();
  m.DecimalMark = mark.isEmpty() ? QChar() : mark[0];
  m.Negate = s.value(QStringLiteral("negate")).toBool();
  // The name is not stored in the file but taken from its file name, so renaming the file renames
  // the profile. Only the last suffix is cut, so names with dots in them survive.
  m.ProfileName = QFileInfo(fileName).completeBaseName();
  return true;
}

QStringList ProfileNames(const QString& folder) {
  QStringList names;
  if (folder.isEmpty()) return names;
  // The order by name matters: when several profiles fit the same header, Prepare takes the first.
  for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*") + kProfileSuffix}, QDir::Files, QDir::Name))
    names << f.completeBaseName();
  return names;
}

// ---------------------------------------------------------------------------
// The whole path

namespace {

// A loaded profile made to fit this table: its header found, the data rows
// placed after it.
void FitProfile(const TTable& table, TMapping& m) {
  // FirstRow still holds the relative "skiptop" value here, so this must run exactly once on a
  // loaded profile, before the mapping is used.
  const int skip = std::max(0, m.FirstRow);
  m.LastRow = TMapping::kDetect;
  // Columns the profile does not know get the role None. The list is only ever lengthened, so no
  // stored role is lost when this table is narrower.
  m.Roles.resize(std::max<qsizetype>(m.Roles.size(), table.Columns), TRole::None);
  if (!m.Header.isEmpty()) {
    const int r = FindHeaderRow(table, m.Header);
    if (r < 0) {
      // Named for a file without that header: where the rows start is
      // this file's own matter.
      m.HeaderRow = TMapping::kDetect;
      m.FirstRow = TMapping::kDetect;
      return;
    }
    m.HeaderRow = r;
  }
  // A stored row number may lie beyond a shorter file, which is then read as having no header.
  if (m.HeaderRow >= static_cast<int>(table.Rows.size())) m.HeaderRow = TMapping::kNone;
  // With the header found at row 6 and a skip of 1, the data starts at row 8. A profile saved with
  // header row 3 and first row 5 gives that skip of 1: 5 - (3 + 1).
  m.FirstRow = (m.HeaderRow >= 0 ? m.HeaderRow + 1 : 0) + skip;
}

TLoadOutcome Prepare(const QByteArray& bytes, const TLoadOptions& options) {
  TLoadOutcome out;
  // A mapping handed in by the caller outranks profiles: with one present, none is loaded by name
  // or searched for.
  TMapping hints = options.Mapping.value_or(TMapping());
  std::optional<TMapping> profile;
  if (!options.Mapping && !options.ProfileName.isEmpty()) {
    TMapping p;
    // A named profile that cannot be loaded is only noted. The search by header further down then
    // still takes place.
    if (LoadProfile(QDir(options.ProfilesFolder).filePath(options.ProfileName + kProfileSuffix), p)) profile = p;
    else out.Notes << TMessage(TText::LoadProfileUnreadable, {options.ProfileName});
  }
  // The encoding and separator of a named profile are needed before there is a table, which is why
  // it is loaded this early.
  const QString encoding = profile ? profile->Encoding : hints.Encoding;
  if (bytes.startsWith("PK\x03\x04")) {
    TMessage error;
    if (!ReadXlsx(bytes, out.Table, &error)) {
      out.Error = error;
      return out;
    }
    out.Encoding = QStringLiteral("xlsx");
  } else {
    const QString text = DecodeText(bytes, encoding, &out.Encoding);
    const QString head = text.left(2048).trimmed().toLower();
    if (IsHtml(head)) {
      // The result can be ignored, because a page without rows leaves the table empty and that is
      // reported below.
      ReadHtmlTable(text, out.Table);
    } else {
      QChar sep = profile ? profile->Separator : hints.Separator;
      if (sep.isNull()) sep = DetectSeparator(text);
      // Both copies get the separator really used, since either may become the mapping that is
      // returned.
      hints.Separator = sep;
      if (profile) profile->Separator = sep;
      out.Table = SplitTable(text, sep);
    }
  }
  // A saved profile made for this header applies by itself; one made for
  // nearly this header tells the user the bank changed its layout.
  if (!options.Mapping && !profile && !options.ProfilesFolder.isEmpty()) {
    QString changed;
    double changedOverlap = 0;
    for (const QString& name : ProfileNames(options.ProfilesFolder)) {
      TMapping p;
      // A profile without a header has nothing to be recognised by and applies only when chosen by
      // name.
      if (!LoadProfile(QDir(options.ProfilesFolder).filePath(name + kProfileSuffix), p) || p.Header.isEmpty())
        continue;
      // Headers can be compared only once the text is decoded and split, so a profile found here
      // shapes the mapping and not the table.
      if (FindHeaderRow(out.Table, p.Header) >= 0) {
        profile = p;
        break;
      }
      const double overlap = HeaderOverlap(out.Table, p.Header);
      // At least half the names must be there, and only a greater share replaces the best so far,
      // so the first of equals is the one named.
      if (overlap >= 0.5 && overlap > changedOverlap) {
        changed = name;
        changedOverlap = overlap;
      }
    }
    if (!profile && !changed.isEmpty())
      out.Notes << TMessage(TText::LoadLayoutChanged, {changed});
  }
  if (profile) {
    if (profile->Separator.isNull()) profile->Separator = hints.Separator;
    // Detect must come after this: it fills the fields still marked "detect", which FitProfile
    // sets again when the header was not found.
    FitProfile(out.Table, *profile);
    hints = *profile;
    out.Notes << TMessage(TText::LoadReadWithProfile, {profile->ProfileName});
  }
  if (hints.Encoding.isEmpty()) hints.Encoding = out.Encoding;
  out.Mapping = Detect(out.Table, hints);
  // Only a date or an amount can be missing, so each case is a text of its
  // own and reads whole in every language.
  const QList<TRole> missing = MissingRoles(out.Mapping);
  // Tested first, because for an empty table the lack of rows is the more useful message, whatever
  // roles are missing.
  if (out.Table.Rows.isEmpty()) {
    out.Error = TText::WhyNoRows;
  } else if (!missing.isEmpty()) {
    out.Error = missing.size() > 1                ? TText::WhyNoDateNorAmountColumn
                : missing.first() == TRole::Date ? TText::WhyNoDateColumn
                                                  : TText::WhyNoAmountColumn;
  } else {
    out.Recognised = true;
  }
  return out;
}

}  // namespace

TLoadOutcome PreviewTabular(const QByteArray& bytes, const QString& fileName, const TLoadOptions& options) {
  (void)fileName;
  // The table is returned whatever KeepTable says, since the preview needs its rows.
  return Prepare(bytes, options);
}

TLoadOutcome LoadTabular(const QByteArray& bytes, const QString& fileName, const TLoadOptions& options,
                         const TImportItemCallback& ViewCallback, const TLoadCallback& LoadCallback) {
  TLoadOutcome out = Prepare(bytes, options);
  if (out.Recognised) {
    const TReadOutcome read =
        ReadTransactions(out.Table, out.Mapping, fileName, options.Currency, ViewCallback, LoadCallback);
    out.Transactions = read.Transactions;
    out.Issues = read.Issues;
    // A header with nothing below it is a valid, empty statement: with one row and the header at
    // 0, FirstRow is 1 and equals the row count. This must be tested before the case below, which
    // would reject the file.
    if (out.Mapping.FirstRow >= out.Table.Rows.size()) {
      out.Notes << TMessage(TText::LoadHeaderNoRows);
    } else if (read.Transactions == 0 && read.Issues.isEmpty()) {
      // Rows there, yet not one holds a date or an amount where the columns
      // were taken to be: the guess was wrong (a table of something else),
      // and an empty statement would pass that over in silence.
      out.Recognised = false;
      out.Error = TText::WhyNoDatedRow;
    }
  }
  // Dropped only at the end, as ReadTransactions and the check on FirstRow both need the rows.
  if (!options.KeepTable) out.Table = TTable();
  return out;
}

}  // namespace Tabular
