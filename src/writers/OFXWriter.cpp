#include "writers/OFXWriter.h"

#include <QChar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "model/ParsedTransaction.h"
#include "recognize/ParserCommons.h"
#include "support/Codecs.h"
#include "support/Formats.h"
#include "support/LocaleInfo.h"
#include "support/TextUtils.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Every element of every record asks after a setting or two, so the
// settings live where no guard of a function's static is passed each time.
TOFXWriterSettings gSettings;

TOFXWriterSettings& State() { return gSettings; }

// Whether the encoding is "Western", which every record asks; kept by the
// two operations that change the encoding.
bool gWestern = true;

const QString kMSMoney99 = QStringLiteral("MS Money 99");
const QString kPeachTree = QStringLiteral("PeachTree");
const QString kDominio = QStringLiteral("Domínio Contábil");
const QString kXero = QStringLiteral("Xero");
const QString kYNAB = QStringLiteral("YNAB");

const QString kDefaultDateFormat = QStringLiteral("yyyyMMDDHHNNSS\".000\"");
const QString kLongDateFormat = QStringLiteral("YYYYMMDDHHNNSS");
const QString kShortDateFormat = QStringLiteral("yyyyMMDD");
const QString kStampFormat = QStringLiteral("YYYYMMDDHHNNSSZZZ");

// A target's rules apply only when it has a place in the list last filled
// and that place is the one chosen.
bool IsTarget(const QHash<QString, int>& positions, int chosen, const QString& name) {
  if (chosen < 0) return false;
  const int pos = positions.value(name, -1);
  return pos >= 0 && pos == chosen;
}

// Counts the changes of the target lists: they change only when a list is
// filled or the settings are reset.
quint64 gTargetListsChanges = 0;

// The targets chosen in both lists. Every date and every record written asks
// after several targets, so the names are found once per change of the lists
// or of a choice, not looked up each time.
struct TChosenTargets {
  quint64 changes = ~quint64(0);  // none yet: the first question finds them
  int ofx = -1;
  int qfx = -1;
  QStringList ofxNames;
  QStringList qfxNames;
  // The targets every date or record asks after, answered once per change.
  bool peachTree = false;
  bool msMoney = false;
  bool dominio = false;
  bool xero = false;
  bool ynab = false;  // in either list
};

QStringList NamesAt(const QHash<QString, int>& positions, int chosen) {
  QStringList names;
  for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
    if (IsTarget(positions, chosen, it.key())) names << it.key();
  }
  return names;
}

const TChosenTargets& ChosenTargets() {
  static TChosenTargets chosen;
  const TOFXWriterSettings& s = State();
  if (chosen.changes != gTargetListsChanges || chosen.ofx != s.OFXVersion || chosen.qfx != s.QFXVersion) {
    chosen = {gTargetListsChanges, s.OFXVersion, s.QFXVersion, NamesAt(s.OFXPositions, s.OFXVersion),
              NamesAt(s.QFXPositions, s.QFXVersion)};
    chosen.peachTree = chosen.ofxNames.contains(kPeachTree);
    chosen.msMoney = chosen.ofxNames.contains(kMSMoney99);
    chosen.dominio = chosen.ofxNames.contains(kDominio);
    chosen.xero = chosen.ofxNames.contains(kXero);
    chosen.ynab = chosen.qfxNames.contains(kYNAB) || chosen.ofxNames.contains(kYNAB);
  }
  return chosen;
}

bool IsOFXTarget(const QString& name) { return ChosenTargets().ofxNames.contains(name); }

void FillTargets(QStringList& list, QHash<QString, int>& positions, std::initializer_list<const char*> names) {
  ++gTargetListsChanges;
  list.clear();
  positions.clear();
  for (const char* name : names) {
    positions.insert(QString::fromUtf8(name), static_cast<int>(list.size()));
    list << QString::fromUtf8(name);
  }
}

// The program's date pattern language with the user's locale facts; the
// patterns written here hold digits only.
bool FormatDate(TDateTime d, QStringView pattern, QString& out) {
  return Formats::TryFormatDateTime(pattern, d, out, LocaleInfo());
}

// Whole hours of the current offset from UTC; the offset in force now, not
// on the date being written, is what the importing program expects.
void AppendZone(QString& out) {
  int hours = DateTime::UtcOffsetMinutes() / 60;
  if (hours > 12) hours = 12;
  // The same text for every date of a document.
  thread_local int knownHours = std::numeric_limits<int>::min();
  thread_local QString known;
  if (hours != knownHours) {
    known = u'[' + QString::number(hours) + u']';
    knownHours = hours;
  }
  // Added as characters: neither a copy of the text nor a count of its
  // users changes hands for each date.
  out.append(known.constData(), known.size());
}

// Two decimals with "." whatever the user's locale, a minus sign only when
// something non-zero remains after rounding.
void AppendAmount(QString& out, double v) { Formats::AppendFixed(out, v, 2, u'.'); }

QString AmountToStr(double v) {
  QString text;
  AppendAmount(text, v);
  return text;
}

// The digits-only layout a date pattern of the writer stands for; false for
// any other pattern.
bool DigitsLayoutOf(QStringView format, Formats::TDigitsLayout& layout) {
  // The writer's own patterns are mostly handed over as themselves.
  if (format.data() == kDefaultDateFormat.data() || format == kDefaultDateFormat)
    layout = Formats::TDigitsLayout::DateTimeZeroMillis;
  else if (format.compare(kStampFormat, Qt::CaseInsensitive) == 0)
    layout = Formats::TDigitsLayout::DateTimeMillis;
  else if (format.compare(kLongDateFormat, Qt::CaseInsensitive) == 0)
    layout = Formats::TDigitsLayout::DateTime;
  else if (format.compare(kShortDateFormat, Qt::CaseInsensitive) == 0)
    layout = Formats::TDigitsLayout::Date;
  else
    return false;
  return true;
}

// FormatDate for the writer's own patterns without reading them each time:
// a statement has a date in every record.
bool AppendDate(QString& out, TDateTime d, QStringView pattern) {
  Formats::TDigitsLayout layout;
  if (DigitsLayoutOf(pattern, layout)) return Formats::TryAppendDigits(out, d, layout);
  QString text;
  if (!FormatDate(d, pattern, text)) return false;
  out += text;
  return true;
}

uint32_t Fnv1a32(const QByteArray& bytes) {
  uint32_t hash = 2166136261u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// The first n characters, never ending between the halves of a surrogate
// pair (a lone half would be garbage in a UTF-8 file).
QString LeftChars(const QString& s, int n) {
  if (n <= 0) return QString();
  if (s.size() <= n) return s;
  qsizetype len = n;
  if (s.at(len - 1).isHighSurrogate() && s.at(len).isLowSurrogate()) --len;
  return s.left(len);
}

// Letters with a stroke have no decomposition, but their readers still
// expect the base letter.
char32_t StrokeLetterBase(char32_t c) {
  switch (c) {
    case U'ø': return U'o';
    case U'Ø': return U'O';
    case U'đ': return U'd';
    case U'Đ': return U'D';
    case U'ł': return U'l';
    case U'Ł': return U'L';
    case U'ħ': return U'h';
    case U'Ħ': return U'H';
    default: return 0;
  }
}

// One non-ASCII character in ASCII: the base letter of a letter with
// diacritics, else "?".
QChar BaseLetterOf(char32_t c) {
  if (const char32_t base = StrokeLetterBase(c)) return QChar(static_cast<char16_t>(base));
  const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
  if (decomposed.isEmpty()) return u'?';
  const QChar first = decomposed.at(0);
  if (first.unicode() >= 128 || !first.isLetter()) return u'?';
  for (qsizetype k = 1; k < decomposed.size(); ++k) {
    if (decomposed.at(k).category() != QChar::Mark_NonSpacing) return u'?';
  }
  return first;
}

// BaseLetterOf, remembered: a statement repeats the same few accented letters.
QChar BaseLetter(char32_t c) {
  thread_local QHash<char32_t, QChar> known;
  auto it = known.constFind(c);
  if (it == known.cend()) it = known.insert(c, BaseLetterOf(c));
  return *it;
}

// Tests on four UTF-16 units at once, packed into one 64-bit word (the
// first unit in the low bits). Payees and memos are looked at this way two
// or three times each, and nearly all of them are plain ASCII.
namespace Lanes {

constexpr quint64 kOnes = 0x0001000100010001ULL;
constexpr quint64 kTops = 0x8000800080008000ULL;

// Some unit of x is zero exactly when this leaves a top bit set.
bool AnyZero(quint64 x) { return ((x - kOnes) & ~x & kTops) != 0; }
// Some unit is 128 or more, or below the blank. The second test holds once
// every unit is below 128: taking 32 from each then sets a unit's top bit
// exactly where the lowest unit below 32 is.
bool AnyNotPrintableAscii(quint64 units) {
  return (units & 0xFF80FF80FF80FF80ULL) != 0 || ((units - 32 * kOnes) & kTops) != 0;
}
// "<" and ">" differ in one bit only: with it cleared, both read as "<".
bool AnyAngleBracket(quint64 units) { return AnyZero((units & ~(2 * kOnes)) ^ ('<' * kOnes)); }

// Whether some unit of s passes the test, asked of four units at a time
// (word) and then of the last few one by one (unit).
template <typename TWord, typename TUnit>
bool Any(QStringView s, TWord word, TUnit unit) {
  const char16_t* p = s.utf16();
  const qsizetype n = s.size();
  qsizetype i = 0;
  for (; i + 4 <= n; i += 4) {
    quint64 units;
    std::memcpy(&units, p + i, sizeof units);
    if (word(units)) return true;
  }
  for (; i < n; ++i)
    if (unit(p[i])) return true;
  return false;
}

bool NotPrintableAscii(char16_t c) { return c < 32 || c >= 128; }
bool AngleBracket(char16_t c) { return c == u'<' || c == u'>'; }

}  // namespace Lanes

// Whether every character of s lies between the blank and DEL.
bool PrintableAscii(QStringView s) { return !Lanes::Any(s, Lanes::AnyNotPrintableAscii, Lanes::NotPrintableAscii); }

// Whether s holds a "<" or a ">".
bool HasAngleBracket(QStringView s) { return Lanes::Any(s, Lanes::AnyAngleBracket, Lanes::AngleBracket); }

// Whether a text comes through every cleaning step of a record's name and
// memo unchanged (other than being cut to length): printable ASCII without
// "<", ">" or "&" and without blanks at either end. Most payees and memos
// are, and are then spared those steps. One pass over the text.
bool IsPlainText(QStringView s) {
  if (s.isEmpty()) return true;
  // Among printable ASCII characters the blank is the only one trimmed.
  if (s.front() == u' ' || s.back() == u' ') return false;
  return !Lanes::Any(
      s,
      [](quint64 units) {
        return Lanes::AnyNotPrintableAscii(units) || Lanes::AnyAngleBracket(units) ||
               Lanes::AnyZero(units ^ ('&' * Lanes::kOnes));
      },
      [](char16_t c) { return Lanes::NotPrintableAscii(c) || Lanes::AngleBracket(c) || c == u'&'; });
}

QString RemoveMarkup(const QString& s) {
  // Without angle brackets there is neither a "<br>" nor a bracket to drop.
  if (!HasAngleBracket(s)) return s;
  QString out = s;
  out.remove(QStringLiteral("<br>"), Qt::CaseInsensitive);
  return TextUtils::RemoveChars(out, u"<>");
}

// Whether a check number reads as a 32-bit whole number other than 0.
bool IsNumericCheck(const QString& s) {
  bool ok = false;
  const int n = s.toInt(&ok);
  return ok && n != 0;
}

uint8_t WritingKind(const TParsedAccount* A) {
  const uint8_t kind = A->AccountType();
  return kind != AccountKind::Unknown ? kind : TParsedAccount::GetAccountType(State().DefaultAccountType);
}

struct TBlockNames {
  const char* MessageSet;
  const char* Response;
  const char* Statement;
  const char* Account;
  const char* TransactionList;
};

const TBlockNames& BlockNames(uint8_t kind) {
  static const TBlockNames kCreditCard{"CREDITCARDMSGSRSV1", "CCSTMTTRNRS", "CCSTMTRS", "CCACCTFROM", "BANKTRANLIST"};
  static const TBlockNames kInvestment{"INVSTMTMSGSRSV1", "INVSTMTTRNRS", "INVSTMTRS", "INVACCTFROM", "INVTRANLIST"};
  static const TBlockNames kBank{"BANKMSGSRSV1", "STMTTRNRS", "STMTRS", "BANKACCTFROM", "BANKTRANLIST"};
  if (kind == AccountKind::CreditCard) return kCreditCard;
  if (kind == AccountKind::Investment) return kInvestment;
  return kBank;
}

void Open(TOFXSink& out, const char* name) {
  out.Put("<"_L1);
  out.Put(QLatin1StringView(name));
  out.Put(">"_L1);
  out.EndLine();
}

void Close(TOFXSink& out, const char* name) {
  out.Put("</"_L1);
  out.Put(QLatin1StringView(name));
  out.Put(">"_L1);
  out.EndLine();
}

// One element line: the tag and the trimmed value, closed when asked or
// when every tag is to be closed. An empty value writes nothing. The tag is
// the writer's own ASCII or any text a caller gives.
// Whether c is surely no blank of any kind: printable ASCII other than the
// blank itself. Every other character is left to Qt to decide.
bool PlainEnd(QChar c) { return c.unicode() > u' ' && c.unicode() < 0x7F; }

// value.trimmed(), without the call for the values that need no trimming,
// which are nearly all of them.
QStringView Trimmed(QStringView value) {
  if (value.isEmpty() || (PlainEnd(value.front()) && PlainEnd(value.back()))) return value;
  return value.trimmed();
}

// The same for a text, handing back the text itself (shared, not copied)
// where nothing is trimmed.
QString Trimmed(const QString& value) {
  if (value.isEmpty() || (PlainEnd(value.front()) && PlainEnd(value.back()))) return value;
  return value.trimmed();
}

template <typename TTag>
void PutElement(TOFXSink& out, TTag tag, QStringView value, bool close = false) {
  const QStringView v = Trimmed(value);
  if (v.isEmpty()) return;
  if constexpr (std::is_same_v<TTag, QLatin1StringView>) {
    if (!close && !State().CloseAllTags) {
      out.PutLine(tag, v);
      return;
    }
  }
  out.Put(tag);
  out.Put(v);
  if (close || State().CloseAllTags) {
    out.Put("</"_L1);
    out.Put(tag.sliced(std::min<qsizetype>(1, tag.size())));
  }
  out.EndLine();
}

// An element of a transaction record: "<" and ">" never reach the value.
template <typename TTag>
void PutItem(TOFXSink& out, TTag tag, QStringView value) {
  if (!HasAngleBracket(value))
    PutElement(out, tag, value);
  else
    PutElement(out, tag, TextUtils::RemoveChars(value.trimmed(), u"<>"));
}

// An element whose value the writer made itself as ASCII bytes that need
// no trimming and are never empty (a date, an amount, a transaction type):
// PutElement's line without looking at the value again.
void PutMade(TOFXSink& out, QLatin1StringView tag, QLatin1StringView value) {
  if (!State().CloseAllTags) {
    out.PutLine(tag, value);
    return;
  }
  out.Put(tag);
  out.Put(value);
  if (State().CloseAllTags) {
    out.Put("</"_L1);
    out.Put(tag.sliced(1));
  }
  out.EndLine();
}

void AddStatus(TOFXSink& out) {
  out.Line("<STATUS>"_L1);
  PutElement(out, "<CODE>"_L1, u"0");
  PutElement(out, "<SEVERITY>"_L1, u"INFO");
  if (!IsOFXTarget(kDominio)) PutElement(out, "<MESSAGE>"_L1, u"OK");
  out.Line("</STATUS>"_L1);
}

QString BankIDFor(const TParsedAccount* A) {
  const QString& own = A->BankID();
  const QString id = (!own.isEmpty() && State().KeepAsInSource ? own : State().DefaultBankID).trimmed();
  return id.rightJustified(9, u'0');
}

QString AccountNumberFor(const TParsedAccount* A) {
  QString number = A->TargetAccountID().trimmed();
  if (number.isEmpty()) number = (!A->AccountID().isEmpty() ? A->AccountID() : State().DefaultAccountID).trimmed();
  number = TOFXWriter::CleanAccountID(number);
  if (number.isEmpty()) number = QStringLiteral("1");
  return number.rightJustified(6, u'0');
}

QString AccountTypeFor(uint8_t kind) {
  switch (kind) {
    case AccountKind::Unknown: return State().DefaultAccountType;
    case AccountKind::CreditLine: return QStringLiteral("CREDITLINE");
    case AccountKind::Savings: return QStringLiteral("SAVINGS");
    default: return QStringLiteral("CHECKING");
  }
}

// Replaces the text after the tag at tagEnd up to the next "<" (or the end
// of the line) by value.
void ReplaceValueAt(QString& line, qsizetype tagEnd, const QString& value) {
  qsizetype end = line.indexOf(u'<', tagEnd);
  if (end < 0) end = line.size();
  line.replace(tagEnd, end - tagEnd, value);
}

// OFXDateToStr appended to out.
void AppendOFXDate(QString& out, TDateTime d, QStringView ADateFormat) {
  const TChosenTargets& targets = ChosenTargets();
  const bool peachTree = targets.peachTree;
  const bool msMoney = targets.msMoney;
  QStringView targetFormat;
  if (peachTree)
    targetFormat = kShortDateFormat;
  else if (msMoney || targets.dominio)
    targetFormat = kLongDateFormat;
  const QStringView format = !targetFormat.isEmpty() ? targetFormat
                             : ADateFormat.isEmpty() ? QStringView(kDefaultDateFormat)
                                                     : ADateFormat;
  const bool zone = !peachTree && !msMoney;
  if (zone && d == 0) d = DateTime::Now();
  out.reserve(out.size() + 24);  // the longest layout with its zone
  if (!AppendDate(out, d, format))
    AppendDate(out, DateTime::Now(), !targetFormat.isEmpty() ? targetFormat : QStringView(kDefaultDateFormat));
  if (zone) AppendZone(out);
}

// Writes number in width digits (zeros in front) at out.
void PutDigits(char* out, int number, int width) {
  for (int k = width - 1; k >= 0; --k) {
    out[k] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
}

// Formats::TryAppendDigits as bytes at out (room for 18): their count, or 0
// where it fails. The day's date comes from the same arithmetic, the time
// of day from DateTime::DecodeTime as there.
int DigitsBytes(char* out, TDateTime value, Formats::TDigitsLayout layout) {
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return 0;
  // The date of the day number in the proleptic Gregorian calendar: the
  // calendar repeats every 400 years, and counted from 1 March each year's
  // months have a fixed pattern of lengths.
  const qint64 fromMarch0 = static_cast<qint64>(std::trunc(value)) + 693899;
  const qint64 era = (fromMarch0 >= 0 ? fromMarch0 : fromMarch0 - 146096) / 146097;
  const qint64 dayOfEra = fromMarch0 - era * 146097;
  const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const qint64 monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  if (year < 1 || year > 9999) return 0;
  PutDigits(out, year, 4);
  PutDigits(out + 4, month, 2);
  PutDigits(out + 6, day, 2);
  if (layout == Formats::TDigitsLayout::Date) return 8;
  int hour, minute, second, msec;
  DateTime::DecodeTime(value, hour, minute, second, msec);
  PutDigits(out + 8, hour, 2);
  PutDigits(out + 10, minute, 2);
  PutDigits(out + 12, second, 2);
  if (layout == Formats::TDigitsLayout::DateTimeMillis) {
    PutDigits(out + 14, msec, 3);
    return 17;
  }
  if (layout == Formats::TDigitsLayout::DateTimeZeroMillis) {
    std::memcpy(out + 14, ".000", 4);
    return 18;
  }
  return 14;
}

// AppendOFXDate with no format of the caller's, as bytes at out (room for
// 32): their count, or 0 for a date outside the years 1 to 9999, which only
// AppendOFXDate answers (with the time now).
int OFXDateBytes(char* out, TDateTime d) {
  const TChosenTargets& targets = ChosenTargets();
  const Formats::TDigitsLayout layout = targets.peachTree                   ? Formats::TDigitsLayout::Date
                                        : targets.msMoney || targets.dominio ? Formats::TDigitsLayout::DateTime
                                                                             : Formats::TDigitsLayout::DateTimeZeroMillis;
  const bool zone = !targets.peachTree && !targets.msMoney;
  if (zone && d == 0) d = DateTime::Now();
  int n = DigitsBytes(out, d, layout);
  if (n == 0 || !zone) return n;
  // The zone as AppendZone writes it: asked for each date, as the offset
  // may change while a document is written.
  int hours = DateTime::UtcOffsetMinutes() / 60;
  if (hours > 12) hours = 12;
  out[n++] = '[';
  if (hours < 0) {
    out[n++] = '-';
    hours = -hours;
  }
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + hours % 10);
    hours /= 10;
  } while (hours > 0);
  while (count > 0) out[n++] = digits[--count];
  out[n++] = ']';
  return n;
}

// AppendAmount as bytes at out (room for 24): their count, or 0 where
// Formats::AppendFixed would hand the value to its general routine (a
// huge amount, or one a hair from a half cent), which is then asked.
int AmountBytes(char* out, double v) {
  if (!std::isfinite(v)) v = 0;
  const double units = std::fabs(v) * 100;
  const double whole = std::floor(units);
  const double fraction = units - whole;
  if (!(units < 1e10) || std::fabs(fraction - 0.5) <= 1e-3) return 0;
  quint64 rounded = static_cast<quint64>(whole) + (fraction > 0.5 ? 1 : 0);
  const bool minus = v < 0 && rounded != 0;
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + rounded % 10);
    rounded /= 10;
  } while (rounded > 0 || count <= 2);
  int n = 0;
  if (minus) out[n++] = '-';
  while (count > 2) out[n++] = digits[--count];
  out[n++] = '.';
  out[n++] = digits[1];
  out[n++] = digits[0];
  return n;
}

// An element whose value the writer makes itself and which is never empty,
// never padded and never holds an angle bracket (a date, an amount), so
// that it needs none of TransactionItemToOFX's cleaning: the value is made
// in one buffer that every record reuses.
template <typename TMake>
void AddMadeTag(TOFXSink& out, QLatin1StringView tag, TMake make) {
  thread_local QString value;
  // Emptied keeping its room (clear would give the room back).
  value.truncate(0);
  make(value);
  PutElement(out, tag, value);
}

void AddRecord(TOFXSink& out, TParsedTransaction* T);

}  // namespace

// Settings.

void TOFXWriter::FillOFXVersions(QStringList& list) {
  FillTargets(list, State().OFXPositions,
              {"Regular OFX", "QB Online", "YNAB", "iBank", "Ariett", "MS Money 99", "GoDaddy Outright", "PeachTree",
               "Domínio Contábil", "Xero", "Simply Accounting"});
}

void TOFXWriter::FillQFXVersions(QStringList& list) {
  FillTargets(list, State().QFXPositions,
              {"Quicken 2018", "Quicken 2017", "Quicken 2016", "Quicken 2015", "YNAB", "As regular QFX"});
}

void TOFXWriter::FillOFXEncoding(QStringList& list) {
  list.clear();
  list << QStringLiteral("Western") << QStringLiteral("UTF8") << QStringLiteral("Polish") << QStringLiteral("Hebrew")
       << QStringLiteral("Japanese");
}

void TOFXWriter::SetEncoding(const QString& value) {
  State().Encoding = value;
  gWestern = value == QLatin1StringView("Western");
}
void TOFXWriter::SetOFXVersion(int value) { State().OFXVersion = value; }
void TOFXWriter::SetQFXVersion(int value) { State().QFXVersion = value; }

void TOFXWriter::SetDefaultAccountID(const QString& value) {
  const QString v = value.trimmed();
  State().DefaultAccountID = v.isEmpty() ? QStringLiteral("10000001") : v;
}

void TOFXWriter::SetDefaultBankID(const QString& value) {
  const QString v = value.trimmed();
  State().DefaultBankID = v.isEmpty() ? QStringLiteral("122000661") : v;
}

void TOFXWriter::SetDefaultCurrency(const QString& value) { State().DefaultCurrency = value; }
void TOFXWriter::SetDefaultAccountType(const QString& value) { State().DefaultAccountType = value; }
void TOFXWriter::SetBranchID(const QString& value) { State().BranchID = value.trimmed(); }

void TOFXWriter::SetForceCurrency(bool Force, const QString& Currency) {
  State().ForceCurrency = Force;
  State().DefaultCurrency = Currency;
}

void TOFXWriter::SetKeepAsInSource(bool value) { State().KeepAsInSource = value; }
void TOFXWriter::SetCloseAllTags(bool value) { State().CloseAllTags = value; }

void TOFXWriter::SetBalance(double value) {
  State().Balance = value;
  State().BalanceSet = true;
}

void TOFXWriter::SetDefaultBankingINTUBID(const QString& value) { State().DefaultBankingINTUBID = value; }
void TOFXWriter::SetDefaultCreditCardINTUBID(const QString& value) { State().DefaultCreditCardINTUBID = value; }
void TOFXWriter::SetDefaultInvestmentINTUBID(const QString& value) { State().DefaultInvestmentINTUBID = value; }
QString TOFXWriter::GetDefaultCurrency() { return State().DefaultCurrency; }
QString TOFXWriter::GetDefaultBankID() { return State().DefaultBankID; }
QString TOFXWriter::GetDefaultAccountID() { return State().DefaultAccountID; }
QString TOFXWriter::GetDefaultAccountType() { return State().DefaultAccountType; }
QString TOFXWriter::GetDefaultBankingINTUBID() { return State().DefaultBankingINTUBID; }
QString TOFXWriter::GetDefaultCreditCardINTUBID() { return State().DefaultCreditCardINTUBID; }
QString TOFXWriter::GetDefaultInvestmentINTUBID() { return State().DefaultInvestmentINTUBID; }

void TOFXWriter::SetNonNumericChecks(bool value) { State().NonNumericChecks = value; }
void TOFXWriter::SetPayeeMemoDuplicate(bool value) { State().PayeeMemoDuplicate = value; }
void TOFXWriter::SetSwitchPayeeDescription(bool value) { State().SwitchPayeeDescription = value; }
void TOFXWriter::SetAddDescriptionToPayee(bool value) { State().AddDescriptionToPayee = value; }

void TOFXWriter::SetLimitMemo(bool value, int limit) {
  State().LimitMemoValue = value;
  State().LimitMemo = limit;
}

void TOFXWriter::SetGenerateUniqueReference(bool value) { State().GenerateUniqueReference = value; }
void TOFXWriter::SetDeterministicReference(bool value) { State().DeterministicReference = value; }
void TOFXWriter::MakeSplitTransactionsSeparate(bool value) { State().SplitTransactionsSeparate = value; }

const TOFXWriterSettings& TOFXWriter::Settings() { return State(); }

void TOFXWriter::PrepareForThreads() { ChosenTargets(); }

bool TOFXWriter::WritableOnAnyThread(const TParsedTransaction* T) {
  if (!T) return true;
  const TOFXWriterSettings& s = State();
  const auto numbered = [&s](const TParsedTransaction* R) {
    return (R->Reference().isEmpty() || s.GenerateUniqueReference) && !s.DeterministicReference;
  };
  if (T->SplitParent() && s.SplitTransactionsSeparate) {
    // Only the parts are written, each named after T, which never leaves a
    // name empty; each is dated with T's date, which changes its account
    // only where that date lies outside the account's dates.
    const TDateTime d = T->Date();
    for (const TParsedTransaction* part : T->Split()) {
      if (!part) continue;
      const TParsedAccount* A = part->Account();
      if (A && d != 0 && (A->MinDate() == 0 || d < A->MinDate() || d > A->MaxDate())) return false;
      if (part->SplitAmount() != 0 && numbered(part)) return false;
    }
    return true;
  }
  if (numbered(T)) return false;
  if (!s.PayeeMemoDuplicate) return true;
  // A name without angle brackets loses nothing to the markup's removal,
  // and what follows before the memo could stand in for it (trimming, and
  // in the Western encoding a character out for each character in) leaves
  // a name with more than blanks non-empty, whatever its letters.
  const QString& name = s.SwitchPayeeDescription ? T->Memo() : T->MappedPayee();
  return !QStringView(name).trimmed().isEmpty() && !HasAngleBracket(name);
}
void TOFXWriter::ResetSettings() {
  State() = TOFXWriterSettings();
  gWestern = State().Encoding == QLatin1StringView("Western");
  ++gTargetListsChanges;
}

// Elements and dates.

void TOFXWriter::AddOFXTag(TOFXSink& OFXLines, const QString& OFXTag, const QString& value, bool CloseThisTag) {
  PutElement(OFXLines, QStringView(OFXTag), value, CloseThisTag);
}

void TOFXWriter::TransactionItemToOFX(TOFXSink& OFXLines, const QString& OFXType, const QString& OFXValue) {
  PutItem(OFXLines, QStringView(OFXType), OFXValue);
}

QString TOFXWriter::OFXDateToStr(TDateTime d, const QString& ADateFormat) {
  QString text;
  AppendOFXDate(text, d, ADateFormat);
  return text;
}

QString TOFXWriter::OFXDateToStrShort(TDateTime d) { return OFXDateToStr(d, QStringLiteral("YYYYMMDD")); }

QString TOFXWriter::CleanAccountID(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (const QChar c : s) {
    if (c >= u'0' && c <= u'9') out += c;
  }
  return out;
}

namespace {

// NormalizeASCII's answer for a text that is not printable ASCII, under
// the Western encoding.
QString NormalizedText(const QString& s);

}  // namespace

QString TOFXWriter::NormalizeASCII(const QString& s) {
  // Nearly every text is printable ASCII and is handed back as it is under
  // any encoding, after one look at each character.
  if (PrintableAscii(s)) return s;
  if (!gWestern) return s;
  // A statement repeats its few payees and memos with accents in row after
  // row, and finding a text's answer again costs a fraction of working it
  // out. The answers depend on the code page besides the text; a few
  // thousand are kept at most.
  struct TKnown {
    int CodePage = -1;
    QHash<QString, QString> Texts;
  };
  thread_local TKnown known;
  constexpr qsizetype kMostKnown = 4096;
  const int codePage = Codecs::AnsiCodePage();
  if (known.CodePage != codePage || known.Texts.size() >= kMostKnown) {
    known.Texts.clear();
    known.CodePage = codePage;
  }
  if (const auto it = known.Texts.constFind(s); it != known.Texts.cend()) return *it;
  QString text = NormalizedText(s);
  known.Texts.insert(s, text);
  return text;
}

namespace {

QString NormalizedText(const QString& s) {
  const bool ascii = QtPrivate::isAscii(QStringView(s));
  QString text = s;
  if (!ascii) {
    // What the code page cannot hold is lost first, as it would be on
    // saving; only then are accents taken off what is left.
    const QString ansi = Codecs::RoundTrip(s, Codecs::AnsiCodePage());
    // One character out for each character in, a surrogate pair being one
    // and a lone half counting as a replacement character.
    text = QString(ansi.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < ansi.size(); ++i) {
      const QChar unit = ansi.at(i);
      char32_t c = unit.unicode();
      if (unit.isSurrogate()) {
        if (unit.isHighSurrogate() && i + 1 < ansi.size() && ansi.at(i + 1).isLowSurrogate())
          c = QChar::surrogateToUcs4(unit, ansi.at(++i));
        else
          c = QChar::ReplacementCharacter;
      }
      *out++ = c < 128 ? QChar(static_cast<char16_t>(c)) : BaseLetter(c);
    }
    text.truncate(out - text.constData());
  }
  // Looked for first: writing through a shared text would copy it.
  if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 32; })) {
    for (QChar& c : text) {
      if (c.unicode() < 32) c = u' ';
    }
  }
  return text;
}

}  // namespace

// The document.

void TOFXWriter::AddOFXHeader(TOFXSink& OFXLines, const QString& INTUBID) {
  const QString& encoding = State().Encoding;
  const bool utf8 = encoding == QLatin1StringView("Unicode") || encoding == QLatin1StringView("UTF8");
  for (const QLatin1StringView line : {"OFXHEADER:100"_L1, "DATA:OFXSGML"_L1, "VERSION:102"_L1, "SECURITY:NONE"_L1})
    OFXLines.Line(line);
  OFXLines.Line(utf8 ? "ENCODING:UTF-8"_L1 : "ENCODING:USASCII"_L1);
  if (encoding == QLatin1StringView("Japanese"))
    OFXLines.Line("CHARSET:932"_L1);
  else if (encoding == QLatin1StringView("Hebrew"))
    OFXLines.Line("CHARSET:1255"_L1);
  else if (utf8)
    OFXLines.Line("CHARSET:CSUNICODE"_L1);
  else
    OFXLines.Line("CHARSET:1252"_L1);
  for (const QLatin1StringView line : {"COMPRESSION:NONE"_L1, "OLDFILEUID:NONE"_L1, "NEWFILEUID:NONE"_L1, ""_L1,
                                       "<OFX>"_L1, "<SIGNONMSGSRSV1>"_L1, "<SONRS>"_L1})
    OFXLines.Line(line);
  AddStatus(OFXLines);
  PutElement(OFXLines, "<DTSERVER>"_L1, OFXDateToStr(DateTime::Now()));
  PutElement(OFXLines, "<LANGUAGE>"_L1, IsOFXTarget(kDominio) ? u"POR" : u"ENG");
  PutElement(OFXLines, "<INTU.BID>"_L1, INTUBID);
  OFXLines.Line("</SONRS>"_L1);
  OFXLines.Line("</SIGNONMSGSRSV1>"_L1);
}

void TOFXWriter::AddAccountTypeHeader(TOFXSink& OFXLines, const TParsedAccount* A) {
  if (!A) return;
  Open(OFXLines, BlockNames(WritingKind(A)).MessageSet);
}

void TOFXWriter::AddAccountTypeFooter(TOFXSink& OFXLines, const TParsedAccount* A) {
  if (!A) return;
  Close(OFXLines, BlockNames(WritingKind(A)).MessageSet);
}

void TOFXWriter::AddAccountHeader(TOFXSink& OFXLines, const TParsedAccount* A) {
  if (!A) return;
  const TOFXWriterSettings& s = State();
  const uint8_t kind = WritingKind(A);
  const TBlockNames& names = BlockNames(kind);
  const bool investment = kind == AccountKind::Investment;
  const bool creditCard = kind == AccountKind::CreditCard;

  Open(OFXLines, names.Response);
  PutElement(OFXLines, "<TRNUID>"_L1, u"0");
  AddStatus(OFXLines);
  Open(OFXLines, names.Statement);
  if (investment) PutElement(OFXLines, "<DTASOF>"_L1, OFXDateToStr(A->MaxDate()));
  const QString currency = A->Currency().isEmpty() || s.ForceCurrency ? s.DefaultCurrency : A->Currency();
  PutElement(OFXLines, "<CURDEF>"_L1, currency.toUpper());
  Open(OFXLines, names.Account);
  if (investment) {
    PutElement(OFXLines, "<BROKERID>"_L1, u"1");
  } else if (!creditCard) {
    PutElement(OFXLines, "<BANKID>"_L1, BankIDFor(A));
    PutElement(OFXLines, "<BRANCHID>"_L1, s.BranchID);
  }
  PutElement(OFXLines, "<ACCTID>"_L1, AccountNumberFor(A));
  if (!investment && !creditCard) PutElement(OFXLines, "<ACCTTYPE>"_L1, AccountTypeFor(kind));
  Close(OFXLines, names.Account);
  Open(OFXLines, names.TransactionList);
  PutElement(OFXLines, "<DTSTART>"_L1, OFXDateToStr(A->MinDate()));
  PutElement(OFXLines, "<DTEND>"_L1, OFXDateToStr(A->MaxDate()));
}

void TOFXWriter::AddAccountFooter(TOFXSink& OFXLines, const TParsedAccount* A) {
  if (!A) return;
  const TOFXWriterSettings& s = State();
  const uint8_t kind = WritingKind(A);
  const TBlockNames& names = BlockNames(kind);
  Close(OFXLines, names.TransactionList);
  if (kind != AccountKind::Investment) {
    // One override serves every account of the document.
    const double balance = s.BalanceSet && s.Balance != 0 ? s.Balance : A->Balance();
    OFXLines.Line("<LEDGERBAL>"_L1);
    PutElement(OFXLines, "<BALAMT>"_L1, AmountToStr(balance));
    PutElement(OFXLines, "<DTASOF>"_L1, OFXDateToStr(A->MaxDate()));
    OFXLines.Line("</LEDGERBAL>"_L1);
  }
  Close(OFXLines, names.Statement);
  Close(OFXLines, names.Response);
}

void TOFXWriter::OFXSecurities(TOFXSink& OFXLines, const QList<TSecurity*>& LSecurities) {
  OFXLines.Line("<SECLISTMSGSRSV1>"_L1);
  OFXLines.Line("<SECLIST>"_L1);
  for (const TSecurity* security : LSecurities) {
    if (!security) continue;
    QString name = LeftChars(security->Name, 255);
    name.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
    for (const QLatin1StringView line : {"<MFINFO>"_L1, "<SECINFO>"_L1, "<SECID>"_L1}) OFXLines.Line(line);
    OFXLines.Put("<UNIQUEID>"_L1);
    OFXLines.Line(security->ID);
    OFXLines.Put("<UNIQUEIDTYPE>"_L1);
    OFXLines.Line(security->TypeID);
    OFXLines.Line("</SECID>"_L1);
    OFXLines.Put("<SECNAME>"_L1);
    OFXLines.Line(name);
    if (!security->Ticker.isEmpty()) {
      OFXLines.Put("<TICKER>"_L1);
      OFXLines.Line(security->Ticker);
    }
    for (const QLatin1StringView line : {"</SECINFO>"_L1, "<MFTYPE>OTHER"_L1, "</MFINFO>"_L1}) OFXLines.Line(line);
  }
  OFXLines.Line("</SECLIST>"_L1);
  OFXLines.Line("</SECLISTMSGSRSV1>"_L1);
}

void TOFXWriter::AddOFXFooter(TOFXSink& OFXLines) { OFXLines.Line("</OFX>"_L1); }

// The same parts of the document as lines of text.

namespace {

// Runs one of the writer's operations on a list of lines.
template <typename... TArgs, typename... TGiven>
void ToLines(void (*write)(TOFXSink&, TArgs...), QStringList& lines, TGiven&&... args) {
  TOFXLineList out(lines);
  write(out, std::forward<TGiven>(args)...);
}

}  // namespace

void TOFXWriter::AddOFXHeader(QStringList& lines, const QString& INTUBID) { ToLines(&AddOFXHeader, lines, INTUBID); }
void TOFXWriter::AddAccountTypeHeader(QStringList& lines, const TParsedAccount* A) {
  ToLines(&AddAccountTypeHeader, lines, A);
}
void TOFXWriter::AddAccountHeader(QStringList& lines, const TParsedAccount* A) { ToLines(&AddAccountHeader, lines, A); }
void TOFXWriter::AddTransaction(QStringList& lines, TParsedTransaction* T) { ToLines(&AddTransaction, lines, T); }
void TOFXWriter::AddAccountFooter(QStringList& lines, const TParsedAccount* A) { ToLines(&AddAccountFooter, lines, A); }
void TOFXWriter::AddAccountTypeFooter(QStringList& lines, const TParsedAccount* A) {
  ToLines(&AddAccountTypeFooter, lines, A);
}
void TOFXWriter::OFXSecurities(QStringList& lines, const QList<TSecurity*>& LSecurities) {
  ToLines(&OFXSecurities, lines, LSecurities);
}
void TOFXWriter::AddOFXFooter(QStringList& lines) { ToLines(&AddOFXFooter, lines); }

void TOFXWriter::AddOFXTag(QStringList& lines, const QString& OFXTag, const QString& value, bool CloseThisTag) {
  ToLines(&AddOFXTag, lines, OFXTag, value, CloseThisTag);
}

void TOFXWriter::TransactionItemToOFX(QStringList& lines, const QString& OFXType, const QString& OFXValue) {
  ToLines(&TransactionItemToOFX, lines, OFXType, OFXValue);
}

// Transaction records.

void TOFXWriter::AddTransaction(TOFXSink& OFXLines, TParsedTransaction* T) {
  if (!T) return;
  if (!T->SplitParent() || !State().SplitTransactionsSeparate) {
    AddRecord(OFXLines, T);
    return;
  }
  // Each part stands for itself in the file, dated and named after the
  // whole it belongs to. A part that is itself split has no split amount, so
  // this never recurses past one level.
  const QList<TParsedTransaction*> parts = T->Split();
  for (TParsedTransaction* part : parts) {
    if (!part) continue;
    part->SetDate(T->Date());
    part->SetMappedPayee(part->RawCategory() + QLatin1StringView("- ") + T->MappedPayee());
    if (part->Memo().isEmpty())
      part->SetMemo(part->RawCategory().isEmpty() ? T->Memo()
                                                   : part->RawCategory() + QLatin1StringView(" - ") + T->Memo());
    if (part->SplitAmount() != 0) AddTransaction(OFXLines, part);
  }
}

namespace {

// A text of a record: most names and memos go into the file as the row
// holds them, and are then only looked at where they are. Copying the
// row's text instead would count a reference on it, and a payee the
// statement repeats is one text shared by thousands of rows, whose count
// the threads writing their records would each take in turn. A text the
// rules change is a text of its own.
class TRecordText {
 public:
  // The row's own text, which stays as it is while the record is made.
  void Borrow(QStringView text) {
    FOwn = QString();
    FOwned = false;
    FView = text;
  }
  void Own(QString text) {
    FOwn = std::move(text);
    FOwned = true;
    FView = {};
  }
  QStringView View() const { return FOwned ? QStringView(FOwn) : FView; }
  // As a text of its own, for the rules that change it.
  QString Text() const { return FOwned ? FOwn : FView.toString(); }
  QString& Changed() {
    if (!FOwned) Own(FView.toString());
    return FOwn;
  }
  bool IsOwned() const { return FOwned; }
  qsizetype size() const { return View().size(); }
  bool isEmpty() const { return View().isEmpty(); }

 private:
  QString FOwn;
  QStringView FView;
  bool FOwned = false;
};

// The name and memo a record carries, after every rule of the writer.
struct TRecordTexts {
  double Amount = 0;
  bool IsCheck = false;
  TRecordText Name;
  TRecordText Memo;
};

// LeftChars for a text that is only looked at.
QStringView LeftChars(QStringView s, int n) {
  if (n <= 0) return {};
  if (s.size() <= n) return s;
  qsizetype len = n;
  if (s.at(len - 1).isHighSurrogate() && s.at(len).isLowSurrogate()) --len;
  return s.first(len);
}

// Cuts a record's text to n characters: looked at where it is when it is
// plain, else cleaned into a text of its own.
void CutRecordText(TRecordText& text, bool plain, int n) {
  if (!plain)
    text.Own(TOFXWriter::NormalizeASCII(LeftChars(Trimmed(text.Text()), n)));
  else if (text.IsOwned())
    text.Own(LeftChars(text.Text(), n));
  else
    text.Borrow(LeftChars(text.View(), n));
}

TRecordTexts RecordTexts(TParsedTransaction* T) {
  TOFXWriterSettings& s = State();
  const bool western = gWestern;
  TRecordTexts r;
  r.Amount = T->SplitPart() ? T->SplitAmount() : T->Amount();
  // Card statements have no checks, whatever number the bank put there.
  r.IsCheck = !T->CheckNum().isEmpty() && T->AccountType() != AccountKind::CreditCard &&
              (s.NonNumericChecks || IsNumericCheck(T->CheckNum()));
  const bool isCheck = r.IsCheck;

  TRecordText& name = r.Name;
  TRecordText& memo = r.Memo;
  // A plain text stays plain through the steps up to the cut to length, so
  // for it they are skipped: each would hand it back as it is.
  bool namePlain = IsPlainText(T->MappedPayee());
  bool memoPlain = IsPlainText(T->Memo());
  if (namePlain)
    name.Borrow(T->MappedPayee());
  else
    name.Own(RemoveMarkup(T->MappedPayee()));
  if (memoPlain)
    memo.Borrow(T->Memo());
  else
    memo.Own(RemoveMarkup(T->Memo()));
  // The check number loses its markup in the row itself; one without any
  // stays the very text it is.
  if (HasAngleBracket(T->CheckNum()))
    T->SetCheckNum(RemoveMarkup(T->CheckNum()));
  else
    T->SetTouched();

  if (western) {
    // A plain text cut here may end with a blank: it takes every step after.
    if (!namePlain || name.size() > 255) {
      name.Own(TOFXWriter::NormalizeASCII(LeftChars(Trimmed(name.Text()), 255)));
      namePlain = false;
    }
    if (!memoPlain || memo.size() > 255) {
      memo.Own(TOFXWriter::NormalizeASCII(LeftChars(Trimmed(memo.Text()), 255)));
      memoPlain = false;
    }
  }
  if (s.SwitchPayeeDescription) {
    std::swap(name, memo);
    std::swap(namePlain, memoPlain);
  }
  if (s.AddDescriptionToPayee) {
    name.Own(name.Text() + u' ' + memo.Text());
    namePlain = false;
  }
  if (s.PayeeMemoDuplicate) {
    if (name.isEmpty() && memo.isEmpty()) {
      name.Own(isCheck ? QLatin1StringView("CHECK ") + T->CheckNum() : QStringLiteral("No Payee"));
      namePlain = false;
    } else if (!name.isEmpty() && memo.isEmpty() && !isCheck) {
      memo = name;
      memoPlain = namePlain;
    } else if (name.isEmpty() && !memo.isEmpty() && !isCheck) {
      name.Own(CleanPayeeText(memo.Text()));
      namePlain = false;
    }
  }

  // Web Connect readers refuse longer names; a few targets take more.
  const int nameLimit = ChosenTargets().ynab ? 255 : 32;
  // A plain text cut to length is still printable ASCII without "&"; only
  // a blank it may now end with is left for the memo's last trim below.
  CutRecordText(name, namePlain, nameLimit);
  CutRecordText(memo, memoPlain, s.LimitMemo);
  // A bare "&" would open an entity in SGML.
  if (!namePlain) name.Changed().replace(u'&', u' ');
  if (!memoPlain) memo.Changed().replace(u'&', u' ');
  // Without a second reference the blank added before it would only be
  // trimmed away again.
  if (T->Reference2().isEmpty()) {
    const QStringView trimmed = Trimmed(memo.View());
    if (trimmed.size() != memo.size()) memo.Own(trimmed.toString());
  } else {
    memo.Own(Trimmed(memo.Text() + u' ' + T->Reference2()));
  }
  return r;
}

QString HashedReference(TParsedTransaction* T, const TRecordTexts& texts) {
  const QString key =
      TOFXWriter::OFXDateToStr(T->Date()) + AmountToStr(texts.Amount) + texts.Name.View().left(30).toString().toUpper();
  return u'R' + QString::number(Fnv1a32(key.toUtf8()));
}

void AddRecord(TOFXSink& out, TParsedTransaction* T) {
  TOFXWriterSettings& s = State();
  const TChosenTargets& targets = ChosenTargets();
  const bool dominio = targets.dominio;

  out.Line("<STMTTRN>"_L1);
  const TRecordTexts texts = RecordTexts(T);
  const double amount = texts.Amount;
  const bool isCheck = texts.IsCheck;
  const QStringView name = texts.Name.View();
  const QStringView memo = texts.Memo.View();
  const QLatin1StringView type = amount > 0                  ? "CREDIT"_L1
                                 : isCheck && !targets.xero ? "CHECK"_L1
                                                            : "DEBIT"_L1;
  PutMade(out, "<TRNTYPE>"_L1, type);
  // The date and the amount as bytes, where they can be.
  char made[32];
  if (const int n = OFXDateBytes(made, T->Date()))
    PutMade(out, "<DTPOSTED>"_L1, QLatin1StringView(made, n));
  else
    AddMadeTag(out, "<DTPOSTED>"_L1, [T](QString& line) { AppendOFXDate(line, T->Date(), {}); });
  if (const int n = AmountBytes(made, amount))
    PutMade(out, "<TRNAMT>"_L1, QLatin1StringView(made, n));
  else
    AddMadeTag(out, "<TRNAMT>"_L1, [amount](QString& line) { AppendAmount(line, amount); });

  // The row's own reference and check number are looked at where they are.
  QString madeReference;
  QStringView reference;
  if (!T->Reference().isEmpty() && !s.GenerateUniqueReference) {
    reference = T->Reference();
  } else if (s.DeterministicReference) {
    madeReference = HashedReference(T, texts);
    reference = madeReference;
  } else {
    madeReference = QStringLiteral("R");
    AppendDate(madeReference, DateTime::Now(), kStampFormat);
    madeReference += QString::number(++s.ReferenceCounter);
    reference = madeReference;
  }
  PutItem(out, "<FITID>"_L1, reference);

  QString madeNumber;
  QStringView checkNumber;
  if (dominio) {
    AppendDate(madeNumber, T->Date(), kShortDateFormat);
    madeNumber += QString::number(T->Row());
    checkNumber = madeNumber;
  } else if (isCheck) {
    checkNumber = QStringView(T->CheckNum()).left(12);
  }
  PutItem(out, "<CHECKNUM>"_L1, checkNumber);

  if (!dominio || !memo.startsWith(name)) PutItem(out, "<NAME>"_L1, name);
  PutItem(out, "<MEMO>"_L1, memo);
  out.Line("</STMTTRN>"_L1);
}

}  // namespace

QString TOFXWriter::DeterministicReferenceFor(TParsedTransaction* T) {
  return T ? HashedReference(T, RecordTexts(T)) : QString();
}

QString TOFXWriter::WrittenBankID(const TParsedAccount* A) {
  if (!A) return QString();
  const uint8_t kind = WritingKind(A);
  return kind == AccountKind::CreditCard || kind == AccountKind::Investment ? QString() : BankIDFor(A);
}

QString TOFXWriter::WrittenAccountKey(const TParsedAccount* A) {
  if (!A) return QString();
  const uint8_t kind = WritingKind(A);
  const TBlockNames& names = BlockNames(kind);
  const bool other = kind == AccountKind::CreditCard || kind == AccountKind::Investment;
  return QLatin1StringView(names.Account) + u'|' + WrittenBankID(A) + u'|' + AccountNumberFor(A) + u'|' +
         (other ? QString() : AccountTypeFor(kind));
}

// Existing documents.

bool TOFXWriter::InjectIntuitID(QStringList& list, const QString& INTU_BID, bool ForceCurrency, const QString& Currency) {
  const QLatin1StringView kSonrs("<SONRS>");
  const QLatin1StringView kBid("<INTU.BID>");
  const QLatin1StringView kCurdef("<CURDEF>");

  bool ofxSeen = false;
  bool found = false;
  qsizetype sonrsLine = -1, sonrsPos = -1, bidLine = -1, bidPos = -1;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QString upper = TextUtils::UpperAscii(list.at(i));
    // The sign-on block may share the <OFX> line in a document written on
    // one line, so that line is examined too.
    if (!ofxSeen) {
      if (!upper.contains(QLatin1StringView("<OFX>"))) continue;
      ofxSeen = true;
    }
    if (const qsizetype p = upper.indexOf(kSonrs); p >= 0) {
      sonrsLine = i;
      sonrsPos = p;
      found = true;
    }
    if (const qsizetype p = upper.indexOf(kBid); p >= 0) {
      bidLine = i;
      bidPos = p;
    }
    if (bidLine >= 0 && sonrsLine > 0) break;
    if (upper.contains(QLatin1StringView("</SONRS>"))) break;
  }

  if (bidLine >= 0)
    ReplaceValueAt(list[bidLine], bidPos + kBid.size(), INTU_BID);
  else if (sonrsLine >= 0)
    list[sonrsLine].insert(sonrsPos + kSonrs.size(), kBid + INTU_BID);

  if (ForceCurrency && ofxSeen) {
    // Every statement's currency, also when several share one line; the
    // rest of the line keeps its letter case.
    for (qsizetype i = sonrsLine >= 0 ? sonrsLine : 0; i < list.size(); ++i) {
      const QString upper = TextUtils::UpperAscii(list.at(i));
      qsizetype p = upper.indexOf(kCurdef);
      if (p < 0) continue;
      const QString& line = list.at(i);
      QString rewritten;
      qsizetype from = 0;
      while (p >= 0) {
        const qsizetype valueStart = p + kCurdef.size();
        qsizetype valueEnd = upper.indexOf(u'<', valueStart);
        if (valueEnd < 0) valueEnd = upper.size();
        rewritten += QStringView(line).sliced(from, valueStart - from);
        rewritten += Currency;
        from = valueEnd;
        p = upper.indexOf(kCurdef, valueEnd);
      }
      rewritten += QStringView(line).sliced(from);
      list[i] = rewritten;
    }
  }
  return found;
}
