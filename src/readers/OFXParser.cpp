#include "readers/OFXParser.h"

#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "readers/TextPool.h"
#include "recognize/AmountHelper.h"
#include "support/Codecs.h"
#include "support/LocaleInfo.h"
#include "support/TextFile.h"
#include "support/TextUtils.h"
#include "support/Cores.h"

namespace {

// TOFXParser::OFXStrToDate over a view.
TDateTime OFXDateOf(QStringView s);

// Aggregates that hold one investment transaction. A tag counts as such an
// aggregate when its name occurs anywhere in this text, so partial names
// ("<INCOME>" as well as "<BUYSTOCK>") are recognised the same way.
constexpr QStringView kInvestmentActions =
    u"BUYDEBT,BUYMF,BUYOPT,BUYOTHER,BUYSTOCK,CLOSUREOPT,INCOME,INVEXPENSE,JRNLFUND,JRNLSEC,MARGININTEREST,"
    u"REINVEST,RETOFCAP,SELLDEBT,SELLMF,SELLOPT,SELLOTHER,SELLSTOCK,SPLIT,TRANSFER";

// A tag longer than this can neither be a known tag nor have a name inside
// the action list, so it is not even upper-cased.
constexpr qsizetype kLongestUsefulTag = 256;

enum class ETag {
  Other,
  // Security list.
  SecList,
  SecListEnd,
  SecInfo,
  SecInfoEnd,
  UniqueId,
  UniqueIdType,
  SecName,
  Ticker,
  // Statement boundaries.
  CcStmtRs,
  StmtRs,
  InvStmtRs,
  BankTranList,
  CcStmtRsEnd,
  StmtRsEnd,
  InvStmtRsEnd,
  // Account data.
  AcctId,
  CcAcctTo,
  CcAcctToEnd,
  BankId,
  BranchId,
  IntuBid,
  Org,
  Fid,
  AcctType,
  DtStart,
  DtEnd,
  CurDef,
  LedgerBal,
  AvailBal,
  LedgerBalEnd,
  BalAmt,
  // Transactions.
  StmtTrn,
  StmtTrnEnd,
  TrnType,
  DtPosted,
  DtSettle,
  DtUser,
  DtTrade,
  TrnAmt,
  Total,
  FitId,
  Name,
  Memo,
  CheckNum,
  Units,
  UnitPrice,
  Markup,
  Commission,
  OptSellType,
  OptBuyType,
  Fees,
};

struct TTagName {
  const char16_t* text;
  ETag tag;
};

constexpr TTagName kTagNames[] = {
    {u"<SECLIST>", ETag::SecList},
    {u"</SECLIST>", ETag::SecListEnd},
    {u"<SECINFO>", ETag::SecInfo},
    {u"</SECINFO>", ETag::SecInfoEnd},
    {u"<UNIQUEID>", ETag::UniqueId},
    {u"<UNIQUEIDTYPE>", ETag::UniqueIdType},
    {u"<SECNAME>", ETag::SecName},
    {u"<TICKER>", ETag::Ticker},
    {u"<CCSTMTRS>", ETag::CcStmtRs},
    {u"<STMTRS>", ETag::StmtRs},
    {u"<INVSTMTRS>", ETag::InvStmtRs},
    {u"<BANKTRANLIST>", ETag::BankTranList},
    {u"</CCSTMTRS>", ETag::CcStmtRsEnd},
    {u"</STMTRS>", ETag::StmtRsEnd},
    {u"</INVSTMTRS>", ETag::InvStmtRsEnd},
    {u"<ACCTID>", ETag::AcctId},
    {u"<CCACCTTO>", ETag::CcAcctTo},
    {u"</CCACCTTO>", ETag::CcAcctToEnd},
    {u"<BANKID>", ETag::BankId},
    {u"<BRANCHID>", ETag::BranchId},
    {u"<INTU.BID>", ETag::IntuBid},
    {u"<ORG>", ETag::Org},
    {u"<FID>", ETag::Fid},
    {u"<ACCTTYPE>", ETag::AcctType},
    {u"<DTSTART>", ETag::DtStart},
    {u"<DTEND>", ETag::DtEnd},
    {u"<CURDEF>", ETag::CurDef},
    {u"<LEDGERBAL>", ETag::LedgerBal},
    {u"<AVAILBAL>", ETag::AvailBal},
    {u"</LEDGERBAL>", ETag::LedgerBalEnd},
    {u"<BALAMT>", ETag::BalAmt},
    {u"<STMTTRN>", ETag::StmtTrn},
    {u"</STMTTRN>", ETag::StmtTrnEnd},
    {u"<TRNTYPE>", ETag::TrnType},
    {u"<DTPOSTED>", ETag::DtPosted},
    {u"<DTSETTLE>", ETag::DtSettle},
    {u"<DTUSER>", ETag::DtUser},
    {u"<DTTRADE>", ETag::DtTrade},
    {u"<TRNAMT>", ETag::TrnAmt},
    {u"<TOTAL>", ETag::Total},
    {u"<FITID>", ETag::FitId},
    {u"<NAME>", ETag::Name},
    {u"<MEMO>", ETag::Memo},
    {u"<CHECKNUM>", ETag::CheckNum},
    {u"<UNITS>", ETag::Units},
    {u"<UNITPRICE>", ETag::UnitPrice},
    {u"<MARKUP>", ETag::Markup},
    {u"<COMMISSION>", ETag::Commission},
    {u"<OPTSELLTYPE>", ETag::OptSellType},
    {u"<OPTBUYTYPE>", ETag::OptBuyType},
    {u"<FEES>", ETag::Fees},
};

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The known tags grouped by length and by the first letter of their name: a
// tag is compared with the one or two of its group, which is cheaper than
// hashing every tag of the file. Compared ignoring the case of ASCII
// letters, so that a known tag needs no upper-cased copy.
constexpr qsizetype kLongestKnownTag = 16;

struct TKnownTags {
  struct TEntry {
    QStringView text;  // measured once, not on every comparison
    ETag tag;
    std::array<char, kLongestKnownTag> bytes;  // the same, one byte per letter
  };
  static constexpr int kGroups = 27;  // A to Z, and anything else
  std::array<std::array<QVarLengthArray<TEntry, 2>, kGroups>, kLongestKnownTag + 1> groups;
  TKnownTags() {
    for (const TTagName& n : kTagNames) {
      const QStringView text(n.text);
      Q_ASSERT(text.size() <= kLongestKnownTag);
      TEntry entry{text, n.tag, {}};
      for (qsizetype i = 0; i < text.size(); ++i) entry.bytes[i] = static_cast<char>(text[i].unicode());
      groups[text.size()][Group(text)].append(entry);
    }
  }
  // Over UTF-16 or over the bytes of an encoding that keeps ASCII as it
  // is: a byte beyond ASCII, like a character beyond it, matches no tag.
  template <typename Char>
  static char16_t Unit(Char c) {
    return static_cast<std::make_unsigned_t<Char>>(c);
  }
  template <typename Char>
  static int Group(const Char* t, qsizetype size) {
    if (size < 3) return kGroups - 1;
    const char16_t c = UpperAscii(Unit(t[1]) == u'/' ? Unit(t[2]) : Unit(t[1]));
    return c >= u'A' && c <= u'Z' ? c - u'A' : kGroups - 1;
  }
  static int Group(QStringView tag) { return Group(tag.utf16(), tag.size()); }
  template <typename Char>
  ETag Find(const Char* t, qsizetype size) const {
    if (size > kLongestKnownTag) return ETag::Other;
    for (const TEntry& n : groups[size][Group(t, size)]) {
      if constexpr (std::is_same_v<Char, char>) {
        // The letter before ">" tells most tags of a group apart; a tag in
        // upper case already needs no letter-by-letter comparison.
        if (n.text[size - 2] != UpperAscii(Unit(t[size - 2]))) continue;
        if (std::memcmp(n.bytes.data(), t, static_cast<size_t>(size)) == 0) return n.tag;
      }
      const char16_t* e = n.text.utf16();
      qsizetype i = 0;
      // Tags are nearly always written in upper case already.
      while (i < size && (e[i] == Unit(t[i]) || e[i] == UpperAscii(Unit(t[i])))) ++i;
      if (i == size) return n.tag;
    }
    return ETag::Other;
  }
  ETag Find(QStringView tag) const { return Find(tag.utf16(), tag.size()); }
};

const TKnownTags& KnownTags() {
  static const TKnownTags tags;
  return tags;
}

// One classified tag. It is classified as soon as it is found, because its
// text in the buffer does not outlive the next appended line.
struct TTagInfo {
  ETag id = ETag::Other;
  bool opensAction = false;
  bool closesAction = false;
  QString actionName;  // the upper-cased aggregate name, for openings only
};

// Which pairs of adjacent characters occur in the action list. A name in
// which some adjacent pair does not occur there cannot occur there either,
// which settles nearly every unknown tag (the closing tags of an XML
// statement above all) without searching the list.
struct TActionPairs {
  static constexpr int kAlphabet = 128;
  std::array<std::array<bool, kAlphabet>, kAlphabet> pairs{};
  std::array<bool, kAlphabet> singles{};
  TActionPairs() {
    for (qsizetype i = 0; i < kInvestmentActions.size(); ++i) {
      const char16_t c = kInvestmentActions[i].unicode();
      singles[c] = true;
      if (i + 1 < kInvestmentActions.size()) pairs[c][kInvestmentActions[i + 1].unicode()] = true;
    }
  }
  // The same over ASCII bytes, upper-cased as they are read.
  bool MightOccurUpper(const char* name, qsizetype n) const {
    char16_t previous = 0;
    for (qsizetype i = 0; i < n; ++i) {
      const char16_t c = UpperAscii(static_cast<unsigned char>(name[i]));
      if (c >= kAlphabet || !singles[c]) return false;
      if (i > 0 && !pairs[previous][c]) return false;
      previous = c;
    }
    return true;
  }
  // False only when name certainly does not occur in the list.
  bool MightOccur(QStringView name) const {
    for (qsizetype i = 0; i < name.size(); ++i) {
      const char16_t c = name[i].unicode();
      if (c >= kAlphabet || !singles[c]) return false;
      if (i > 0 && !pairs[name[i - 1].unicode()][c]) return false;
    }
    return true;
  }
};

const TActionPairs& ActionPairs() {
  static const TActionPairs pairs;
  return pairs;
}

bool InActionList(QStringView name) {
  return ActionPairs().MightOccur(name) && kInvestmentActions.contains(name);
}

// The part of ClassifyTag for a tag that is no known one.
TTagInfo ClassifyUnknownTag(QStringView raw) {
  TTagInfo info;
  QVarLengthArray<char16_t, kLongestUsefulTag> upper(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) upper[i] = UpperAscii(raw[i].unicode());
  const QStringView tag(upper.data(), upper.size());
  // An empty name must not match, although every text "contains" it.
  if (tag.size() >= 3) {
    const QStringView name = tag.sliced(1, tag.size() - 2);
    if (InActionList(name)) {
      info.opensAction = true;
      info.actionName = name.toString();
    }
  }
  if (tag.size() >= 4 && InActionList(tag.sliced(2, tag.size() - 3))) info.closesAction = true;
  return info;
}

TTagInfo ClassifyTag(QStringView raw) {
  if (raw.size() > kLongestUsefulTag) return TTagInfo();
  TTagInfo info;
  info.id = KnownTags().Find(raw);
  // No known tag's name occurs in the action list, so the test below would
  // answer no for all of them.
  if (info.id != ETag::Other) return info;
  return ClassifyUnknownTag(raw);
}

using TextUtils::TrimControls;

// An optionally signed run of ASCII digits; anything else (also an empty
// text) is 0.
int DatePartToInt(QStringView s) {
  qsizetype i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }
  if (i == s.size()) return 0;
  int value = 0;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');  // at most four digits: no overflow
  }
  return negative ? -value : value;
}

// The seconds fraction (".500") read under the process's number format.
double FractionToNumber(QStringView s) {
  const QChar sep = LocaleInfo().DecimalSeparator;
  // Banks nearly always write ".000"; nothing but zeros reads as 0 below too.
  if (sep == u'.') {
    qsizetype dots = 0;
    bool zeros = true;
    for (const QChar c : s) {
      if (c == u'.') {
        ++dots;
      } else if (c != u'0') {
        zeros = false;
        break;
      }
    }
    if (zeros && dots <= 1) return 0;
  }
  QString text = s.toString();
  if (sep != u'.') {
    if (text.contains(u'.')) return 0;
    text.replace(sep, u'.');
  }
  text = TrimControls(text).toString();
  // Only digits, one separator, a sign and an exponent make a number here;
  // QString::toDouble would also take "inf" and "nan".
  for (const QChar c : text) {
    if (!(c.isDigit() || c == u'.' || c == u'+' || c == u'-' || c == u'e' || c == u'E')) return 0;
  }
  bool ok = false;
  const double v = text.toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0;
}

// The ends of a text up to and including blanks and control characters,
// as TrimControls, over either kind of character.
template <typename Char>
std::basic_string_view<Char> TrimControlsOf(std::basic_string_view<Char> text) {
  using Unsigned = std::make_unsigned_t<Char>;
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<Unsigned>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<Unsigned>(text[end - 1]) <= 0x20) --end;
  return text.substr(begin, end - begin);
}

// Where an ASCII word occurs in a line of either kind of character.
template <typename Char>
qsizetype FindWord(std::basic_string_view<Char> line, std::string_view word) {
  const auto it = std::search(line.begin(), line.end(), word.begin(), word.end(),
                              [](Char a, char b) { return a == static_cast<Char>(b); });
  return it == line.end() ? -1 : static_cast<qsizetype>(it - line.begin());
}

// A reader's text decoded (a statement's UTF-16 text), read as lines of
// UTF-16 views.
class TWideInput {
 public:
  using Char = char16_t;
  using View = std::u16string_view;
  static constexpr bool kWhole = false;

  explicit TWideInput(TextFile::TLineSource& lines) : FLines(lines) {}

  bool AtEnd() const { return FLines.AtEnd(); }
  View Next() {
    const QStringView line = FLines.Next();
    return View(line.utf16(), static_cast<size_t>(line.size()));
  }
  static QStringView Q(View v) { return QStringView(v.data(), static_cast<qsizetype>(v.size())); }
  // A view with no text at all gives a null text, an empty one an empty
  // text, as QStringView::toString does.
  QString Str(View v) const { return Q(v).toString(); }
  void Scratch(View v, QString& out) const {
    out.resize(0);
    out.append(Q(v));
  }
  bool Equals(View v, const QString& text) const { return Q(v) == text; }
  TTagInfo Classify(View v) const { return ClassifyTag(Q(v)); }

  class TPool {
   public:
    QString Get(View v, const TWideInput&) { return FPool.Get(Q(v)); }

   private:
    TTextPool FPool;
  };

 private:
  TextFile::TLineSource& FLines;
};

// A reader's text as the file's bytes, decoded only where a value is kept.
// Only for encodings in which the bytes of ASCII characters stand for
// themselves (TByteDecoder), so tags, blanks and line breaks are found
// among the bytes as they would be among the characters. The bytes are
// the document's as the file holds them, from the document tag on, and
// never changed (they may be the system's own pages of the file): the
// reader joins lines as it takes them (TakeLines) only where a tag or
// value holds a line break (JoinedBytes), the rare case.
class TByteInput {
 public:
  using Char = char;
  using View = std::string_view;
  static constexpr bool kWhole = true;

  // whole runs from just past the document tag to the last byte a joining
  // of its lines keeps (DocumentBytes); firstLineEnd is where the line
  // holding the document tag ends in it.
  TByteInput(View whole, qsizetype firstLineEnd, const Codecs::TByteDecoder& decoder)
      : FWhole(whole), FFirstLineEnd(firstLineEnd), FDecoder(decoder), FTags(KnownTags()) {}

  View Whole() const { return FWhole; }
  qsizetype FirstLineEnd() const { return FFirstLineEnd; }
  // There are no lines to take: the whole text is there from the start.
  bool AtEnd() const { return true; }
  View Next() { return {}; }
  static QByteArrayView B(View v) { return QByteArrayView(v.data(), static_cast<qsizetype>(v.size())); }
  static bool IsAscii(View v) {
    for (const char c : v) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  }
  QString Str(View v) const {
    if (!v.data()) return QString();
    if (v.empty()) return QStringView(u"").toString();
    return FDecoder.Decode(B(v));
  }
  bool Equals(View v, const QString& text) const {
    if (!IsAscii(v)) return Str(v) == text;
    if (static_cast<qsizetype>(v.size()) != text.size()) return false;
    const QChar* t = text.constData();
    for (size_t i = 0; i < v.size(); ++i) {
      if (static_cast<char16_t>(v[i]) != t[i].unicode()) return false;
    }
    return true;
  }
  TTagInfo Classify(View v) const {
    // Known tags are matched among the bytes themselves.
    TTagInfo info;
    info.id = FTags.Find(v.data(), static_cast<qsizetype>(v.size()));
    if (info.id != ETag::Other) return info;
    // An ASCII tag has as many characters as bytes; any other is rare
    // enough to be decoded and classified as text.
    if (!IsAscii(v)) return ClassifyTag(Str(v));
    const auto size = static_cast<qsizetype>(v.size());
    if (size > kLongestUsefulTag) return TTagInfo();
    // Most unknown tags (an XML statement's closing tags above all) have
    // a name that can neither open nor close an action.
    const TActionPairs& pairs = ActionPairs();
    if (!(size >= 3 && pairs.MightOccurUpper(v.data() + 1, size - 2)) &&
        !(size >= 4 && pairs.MightOccurUpper(v.data() + 2, size - 3)))
      return TTagInfo();
    std::array<char16_t, kLongestUsefulTag> wide;
    for (size_t i = 0; i < v.size(); ++i) wide[i] = static_cast<unsigned char>(v[i]);
    return ClassifyUnknownTag(QStringView(wide.data(), static_cast<qsizetype>(v.size())));
  }

  // The value with each "&amp;" read as "&".
  QString StrAmp(View v) const {
    QString s = Str(v);
    if (v.find('&') != View::npos) s.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
    return s;
  }

  // As TTextPool, keyed by the bytes and holding what StrAmp makes of them:
  // a value met again is neither decoded nor copied.
  class TPool {
   public:
    QString GetAmp(View v, const TByteInput& input) {
      if (v.empty() || v.size() > kLongest) return input.StrAmp(v);
      if (FSlots.empty()) FSlots.resize(kSlots);
      TSlot& slot = FSlots[Place(v)];
      if (slot.value.isNull() || slot.key != v) {
        slot.key.assign(v);
        slot.value = input.StrAmp(v);
      }
      return slot.value;
    }

   private:
    static constexpr size_t kLongest = 64;
    static constexpr size_t kSlots = 1024;
    struct TSlot {
      std::string key;
      QString value;
    };
    static size_t Place(View v) { return TextPoolPlace(v.data(), v.size(), kSlots); }
    std::vector<TSlot> FSlots;
  };

 private:
  View FWhole;
  qsizetype FFirstLineEnd = 0;
  const Codecs::TByteDecoder& FDecoder;
  const TKnownTags& FTags;
};

// The next CR or LF from p on, end when there is none; sixteen bytes are
// compared at a time where the processor allows.
const char* NextLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}

// Where the byte c is from i on, n when it is not there: sixteen bytes are
// compared at a time where the processor allows, which a library search
// would cost more than in its setup for the short distances here.
qsizetype FindByte(const char* p, qsizetype i, qsizetype n, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted));
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
    i += 16;
  }
#endif
  while (i < n && p[i] != c) ++i;
  return i;
}

// Whether a view of the bytes holds a CR or LF. Eight bytes at a time are
// first tested for holding one at or below CR, which rules out nearly all.
bool HasLineBreak(std::string_view v) {
  const char* p = v.data();
  size_t n = v.size();
  for (; n >= 8; p += 8, n -= 8) {
    quint64 eight;
    std::memcpy(&eight, p, sizeof eight);
    if (((eight - 0x0E0E0E0E0E0E0E0EULL) & ~eight & 0x8080808080808080ULL) != 0) break;
  }
  for (; n > 0; ++p, --n) {
    if (*p == '\r' || *p == '\n') return true;
  }
  return false;
}

// The document's text within a statement's bytes, as a reading line by line
// (TOFXReader::TakeLines) joins it: nothing up to the document tag of the
// first line holding one, the rest of that line as it stands, and every
// later line with the blanks and control characters at its ends dropped,
// all joined without separator. Lines may be taken apart at every CR and
// every LF alike: the empty line between CR and LF adds nothing. The bytes
// are not joined here: the document is the stretch of them from past the
// document tag to the last byte that joining keeps, so that the tags and
// the text between them come in the same order, and each holds the same
// bytes as in the joined text unless it holds a line break (JoinedBytes).
// firstLineEnd is set to where the document tag's line ends, counted from
// the document's start. Without a document tag the document is empty.
std::string_view DocumentBytes(std::string_view bytes, qsizetype& firstLineEnd) {
  const char* p = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  firstLineEnd = 0;
  while (p < end) {
    const char* lineEnd = NextLineBreak(p, end);
    const std::string_view line(p, static_cast<size_t>(lineEnd - p));
    qsizetype at = FindWord(line, "<OFX>");
    if (at < 0) at = FindWord(line, "<OFC>");
    if (at >= 0) {
      const char* from = p + at + 5;
      // The document tag's line is kept as it stands, blanks at its end
      // too; every later one only from its first to its last byte above
      // a blank.
      const char* last = end;
      while (last > lineEnd && static_cast<unsigned char>(last[-1]) <= 0x20) --last;
      if (last <= lineEnd) last = lineEnd;
      firstLineEnd = lineEnd - from;
      return std::string_view(from, static_cast<size_t>(last - from));
    }
    p = lineEnd < end ? lineEnd + 1 : end;
  }
  return std::string_view(bytes.data(), 0);
}

// The bytes of the document from a to b as the joined text holds them,
// where a follows a tag's ">" or opens a tag, or begins the document, and
// b is a tag's "<" or follows a tag's ">", or ends the document: a's line
// keeps its bytes up to its last one above a blank (all of them on the
// document tag's line), the lines between from their first to their last
// byte above a blank, b's line from its first byte above a blank. Read as
// TakeLines appends lines, joined without separator.
void JoinedBytes(std::string_view document, qsizetype firstLineEnd, qsizetype a, qsizetype b, std::string& out) {
  out.clear();
  const char* const text = document.data();
  const char* p = text + a;
  const char* const end = text + b;
  bool first = true;
  for (;;) {
    const char* lineEnd = NextLineBreak(p, end);
    const char* from = p;
    const char* to = lineEnd;
    // a's line began before a with bytes kept (the ">" or "<" before it,
    // or the document's start), and b's goes on past b.
    if (!first)
      while (from < to && static_cast<unsigned char>(*from) <= 0x20) ++from;
    if (lineEnd < end && !(first && a <= firstLineEnd))
      while (to > from && static_cast<unsigned char>(to[-1]) <= 0x20) --to;
    out.append(from, static_cast<size_t>(to - from));
    if (lineEnd >= end) return;
    p = lineEnd + 1;
    first = false;
  }
}

// The value with each "&amp;" read as "&"; a value without any comes from
// the pool.
template <typename TInput>
QString DecodeAmp(typename TInput::View value, typename TInput::TPool& pool, const TInput& input) {
  if constexpr (TInput::kWhole) {
    // Values with entities repeat as much as others: the pool keeps them
    // read as well.
    return pool.GetAmp(value, input);
  } else {
    if (value.find(static_cast<typename TInput::Char>('&')) == TInput::View::npos) return pool.Get(value, input);
    QString s = input.Str(value);
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
    return s;
  }
}

// The transaction fields captured between a transaction's opening and
// closing tags, one text per tag.
enum EField {
  FldTrnType,
  FldDtPosted,
  FldDtSettle,
  FldDtUser,
  FldDtTrade,
  FldAmount,
  FldFitId,
  FldName,
  FldMemo,
  FldCheckNum,
  FldSecId,
  FldSecIdType,
  FldUnits,
  FldUnitPrice,
  FldMarkup,
  FldCommission,
  FldOptSellType,
  FldOptBuyType,
  FldFees,
  FldCount
};

int CapturedField(ETag tag) {
  switch (tag) {
    case ETag::TrnType: return FldTrnType;
    case ETag::DtPosted: return FldDtPosted;
    case ETag::DtSettle: return FldDtSettle;
    case ETag::DtUser: return FldDtUser;
    case ETag::DtTrade: return FldDtTrade;
    case ETag::TrnAmt:
    case ETag::Total: return FldAmount;
    case ETag::FitId: return FldFitId;
    case ETag::Name: return FldName;
    case ETag::Memo: return FldMemo;
    case ETag::CheckNum: return FldCheckNum;
    case ETag::UniqueId: return FldSecId;
    case ETag::UniqueIdType: return FldSecIdType;
    case ETag::Units: return FldUnits;
    case ETag::UnitPrice: return FldUnitPrice;
    case ETag::Markup: return FldMarkup;
    case ETag::Commission: return FldCommission;
    case ETag::OptSellType: return FldOptSellType;
    case ETag::OptBuyType: return FldOptBuyType;
    case ETag::Fees: return FldFees;
    default: return -1;
  }
}

class TPieceReaders;

// A transaction a helper made whose memo and payee EnhanceMemo changed: its
// place among the piece's transactions and its texts before.
struct TMemoBefore {
  size_t index;
  QString payee, memo;
};

// The working state of one ParseStrings call, over decoded text or bytes.
template <typename TInput>
class TOFXReader {
 public:
  using Char = typename TInput::Char;
  using View = typename TInput::View;

  TOFXReader(TInput& input, const QString& filename, const TLoadCallback& load, const TImportItemCallback& view)
      : FIn(input), FLoad(load), FView(view), FFileLabel(FileLabel(filename)) {}
  // A helper's reader of pieces of a whole input (ReadPiece), which keeps
  // the transactions it completes instead of giving them to an account.
  explicit TOFXReader(TInput& input);
  ~TOFXReader();

  int32_t Run();
  // Asked, for an input read whole, once the reading is done (Unchanged).
  const std::function<bool()>* FUnchanged = nullptr;
  // Reads the text from from to to as Run would read it when it stands at
  // from inside a statement's transaction list with no transaction open,
  // into out, their memos worked out, and the texts from before of those
  // whose memo changed into before. Answers false unless every tag met
  // there is one that only a transaction takes, and the reading ends
  // exactly at to with no transaction open: only then would Run have read
  // the same. The card numbers of the piece's card blocks (a card
  // statement's CCACCTTO) must all be one, which is put in card: Run takes
  // the piece only when its account is on that card or on none yet.
  bool ReadPiece(qsizetype from, qsizetype to, std::vector<TParsedTransaction*>& out,
                 std::vector<TMemoBefore>& before, QString& card, const std::atomic<bool>& stop);

 private:
  static QString FileLabel(const QString& filename) {
    const qsizetype slash = std::max(filename.lastIndexOf(u'/'), filename.lastIndexOf(u'\\'));
    return filename.mid(slash + 1);
  }

  bool Load(int mode, int progress) { return FLoad ? FLoad(mode, progress) : true; }
  bool LinesRemain() const { return !FIn.AtEnd(); }
  bool BufferEmpty() const { return FPos >= static_cast<qsizetype>(FText.size()); }

  void TakeLines();
  void Append(View text);
  void Scan();
  qsizetype FindInBuffer(Char c, qsizetype& hint);
  View Joined(qsizetype from, qsizetype to);
  void Handle();
  void HandleInStatement();
  TParsedAccount* NewAccount(uint8_t kind, const QString& rawType);
  TParsedAccount* CurrentAccount();
  void DestroyAccount(TParsedAccount* account);
  void DropCurrentIfEmpty();
  void RegisterSecurity();
  void CompleteTransaction();
  void ClearFields();
  void FinishAfterFailure();
  void HandOver();
  void UndoMemosFrom(const QList<TParsedTransaction*>& list, qsizetype from);
  void StartPieceReaders();
  bool TakePieces();

  TInput& FIn;
  const TLoadCallback& FLoad;
  const TImportItemCallback& FView;
  const QString FFileLabel;

  // Line intake and scanner. The buffer holds the joined text; everything
  // before FPos has been scanned. The hints remember how far a search for
  // "<" or ">" already found nothing, so a long value arriving line by line
  // is not searched again from its start.
  std::basic_string<Char> FBuffer;
  View FText;  // what is scanned: the buffer, or an input's whole text
  qsizetype FPos = 0;
  qsizetype FLtHint = 0;
  qsizetype FGtHint = 0;
  bool FDocumentFound = false;
  bool FNeedLine = true;
  TTagInfo FTag;
  View FValue;
  std::basic_string<Char> FHeldValue;  // owns the value while a tag waits to be handled again
  // An input read whole: the joined texts of tags and values that held a
  // line break, kept as long as the reader, as views of them may be.
  std::deque<std::string> FJoined;
  bool FTagReady = false;
  bool FValueReady = false;
  bool FHandleAgain = false;

  bool FInStatement = false;
  bool FInTransaction = false;
  bool FInLedgerBalance = false;
  bool FInCardToBlock = false;
  bool FInSecurityList = false;
  std::array<QString, FldCount> FFields;
  static_assert(FldCount <= 32);
  uint32_t FFilled = 0;  // a bit for each field that is not empty
  // An input read whole keeps the dates and numbers as views into it until
  // the transaction is complete: they are read once and never kept.
  std::array<View, FldCount> FScratch{};
  std::array<char16_t, 64> FWide{};
  QString FDecoded;
  bool Has(int field) const { return (FFilled >> field) & 1u; }
  QStringView ScratchText(int field);
  TDateTime DateOf(int field) { return OFXDateOf(ScratchText(field)); }
  double AmountOf(int field) { return StrToAmount(ScratchText(field)); }
  QString FAction;
  QString FTransType;  // of the last transaction
  typename TInput::TPool FNames;
  typename TInput::TPool FMemos;
  QString FSecId, FSecIdType, FSecName, FTicker;

  TParsedAccount* FAccount = nullptr;
  QList<TParsedAccount*> FAccounts;  // created by this call, not owned
  int32_t FCount = 0;

  // A large statement's pieces read on helper threads, and where a piece
  // reader puts its transactions.
  std::unique_ptr<TPieceReaders> FPieces;
  size_t FNextPiece = 0;
  std::vector<TParsedTransaction*>* FOut = nullptr;
  std::vector<TMemoBefore>* FBefore = nullptr;  // and the texts before of those whose memo changed
  // By row: whether a helper's piece gave the transaction (whose memo and
  // payee are then worked out already), and what they were before, for
  // those that changed.
  std::vector<bool> FFromPieces;
  // One batch per piece taken, its transactions numbered from firstRow on:
  // moved over whole, as a copy per row into one list grew it a step at a
  // time into fresh memory.
  struct TMemoBatch {
    int firstRow;
    std::vector<TMemoBefore> before;
  };
  std::vector<TMemoBatch> FMemosBefore;  // in order of rows
  const TMemoBefore* MemoBefore(int row) const;
};

// A large statement read in pieces on helper threads. Each piece runs from
// one "<STMTTRN>" to a later one; a helper reads it as though the reader
// stood at its start in the middle of a transaction list, which between
// two transactions holds nothing that one transaction leaves for the next
// but caches of texts already read. The reader on the calling thread still
// reads the whole text in order and, each time it arrives at a piece's
// start in just that state, takes the piece's transactions instead of
// reading it, numbering them and giving them to its account in order. A
// piece holding anything else (a statement's end, account data, a tag
// that began before the piece) is read by the calling thread itself, so
// the transactions come out as a reading on one thread makes them.
class TPieceReaders {
 public:
  struct TPiece {
    qsizetype from = 0;
    qsizetype to = 0;
    // Free, then claimed by a helper or by the calling thread; Done once
    // a helper has read it.
    std::atomic<int> state{kFree};
    bool valid = false;
    std::vector<TParsedTransaction*> made;
    // Of the transactions made, whose memo and payee EnhanceMemo changed:
    // their place and their texts before.
    std::vector<TMemoBefore> before;
    QString card;  // the card number its transactions name, if any
  };
  static constexpr int kFree = 0;
  static constexpr int kHelper = 1;
  static constexpr int kDone = 2;
  static constexpr int kMine = 3;

  TPieceReaders(TByteInput& input, std::vector<qsizetype> starts, int helpers);
  ~TPieceReaders();
  TPieceReaders(const TPieceReaders&) = delete;
  TPieceReaders& operator=(const TPieceReaders&) = delete;

  // How many helpers read a whole text of this size; 0 when it is better
  // read on the calling thread alone.
  static int Helpers(qsizetype size);
  // Where the pieces start: "<STMTTRN>" tags spread evenly over the text,
  // the last of them ending the last piece.
  static std::vector<qsizetype> Starts(std::string_view text, int pieces);

  size_t Count() const { return FPieces.size(); }
  TPiece& Piece(size_t i) { return *FPieces[i]; }
  // True once the piece is the calling thread's to read, false when a
  // helper has it.
  bool Claim(TPiece& piece) {
    int expected = kFree;
    return piece.state.compare_exchange_strong(expected, kMine, std::memory_order_acq_rel) ||
           expected == kMine;
  }
  // Waits for a helper to finish the piece, at most for a while.
  bool WaitDone(TPiece& piece, std::chrono::milliseconds most);

 private:
  void Help();

  TByteInput& FInput;
  qsizetype FReserve = 0;  // bytes of memory each helper reserves
  std::vector<std::unique_ptr<TPiece>> FPieces;
  std::atomic<size_t> FNext{0};
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::condition_variable FDone;
  std::vector<std::thread> FHelpers;
};

const TLoadCallback& NoLoadCallback() {
  static const TLoadCallback none;
  return none;
}

const TImportItemCallback& NoViewCallback() {
  static const TImportItemCallback none;
  return none;
}

template <typename TInput>
TOFXReader<TInput>::TOFXReader(TInput& input)
    : FIn(input), FLoad(NoLoadCallback()), FView(NoViewCallback()) {}

template <typename TInput>
TOFXReader<TInput>::~TOFXReader() = default;

template <typename TInput>
int32_t TOFXReader<TInput>::Run() {
  Load(0, 0);
  if constexpr (TInput::kWhole) {
    // The input is the document's text already joined as TakeLines joins
    // lines: nothing is copied, and the values are views into it.
    FText = FIn.Whole();
    FDocumentFound = true;
    TOFXParser::PiecesTaken = 0;
    StartPieceReaders();
  }
  try {
    // A tag still waiting when the text ends is handled too (with an empty
    // value): a file cut right after "</STMTTRN>" keeps that transaction.
    while (LinesRemain() || !BufferEmpty() || FTagReady) {
      if constexpr (TInput::kWhole) {
        if (FPieces && !FTagReady && !TakePieces()) break;
      }
      if (!Load(1, FCount)) break;
      FHandleAgain = false;
      TakeLines();
      if (!(FTagReady && FValueReady)) Scan();
      if (FTagReady && FValueReady) {
        Handle();
        if (FHandleAgain) {
          // A value of no text at all stays that, as it is no view into
          // the buffer.
          if (!TInput::kWhole && FValue.data() && FValue.data() != FHeldValue.data()) {
            FHeldValue.assign(FValue);
            FValue = View(FHeldValue);
          }
        } else {
          FTagReady = false;
          FValueReady = false;
          FValue = {};
        }
      }
    }
  } catch (...) {
    FPieces.reset();
    FinishAfterFailure();
    throw;
  }
  // Whatever the helpers read beyond where the reading stopped is dropped.
  FPieces.reset();
  if (FUnchanged && *FUnchanged && !(*FUnchanged)()) {
    // The bytes changed while they were read: nothing read from them
    // counts, and no account or transaction of them is left.
    while (!FAccounts.isEmpty()) DestroyAccount(FAccounts.last());
    FMemosBefore.clear();
    FFromPieces.clear();
    Load(2, 0);
    return -1;
  }
  try {
    HandOver();
  } catch (...) {
    Load(2, 0);
    throw;
  }
  Load(2, 0);
  return FCount;
}

template <typename TInput>
void TOFXReader<TInput>::StartPieceReaders() {
  if constexpr (TInput::kWhole) {
    const int helpers = TPieceReaders::Helpers(static_cast<qsizetype>(FText.size()));
    if (helpers <= 0) return;
    // Several pieces to a helper: one the calling thread must read itself
    // then holds up less, and helpers that start late still share the rest.
    std::vector<qsizetype> starts = TPieceReaders::Starts(FText, 4 * helpers);
    if (starts.size() < 2) return;
    FPieces = std::make_unique<TPieceReaders>(FIn, std::move(starts), helpers);
  }
}

// Called between tags: takes the pieces starting where the reading stands
// that helpers have read, and lets the reading continue past them. Answers
// false when the load callback ends the reading while a piece is awaited.
template <typename TInput>
bool TOFXReader<TInput>::TakePieces() {
  if constexpr (TInput::kWhole) {
    TPieceReaders& pieces = *FPieces;
    while (FNextPiece < pieces.Count()) {
      TPieceReaders::TPiece& piece = pieces.Piece(FNextPiece);
      if (FPos < piece.from) return true;
      ++FNextPiece;
      // Read past its start (by a tag that began before it), or reached in
      // a state a piece is not read from: the piece is read here.
      if (FPos > piece.from || !FInStatement || FInTransaction || FInSecurityList || FInCardToBlock || !FAccount) {
        pieces.Claim(piece);
        continue;
      }
      // A piece no helper has begun is read here rather than waited for;
      // helpers asked for by number are waited for, so that a test knows
      // which reads its pieces.
      if (piece.state.load(std::memory_order_acquire) == TPieceReaders::kMine ||
          (TOFXParser::ReadHelpers <= 0 && pieces.Claim(piece)))
        return true;
      while (!pieces.WaitDone(piece, std::chrono::milliseconds(20))) {
        if (!Load(1, FCount)) return false;
      }
      if (!piece.valid) return true;
      if (!piece.card.isNull()) {
        // The piece's first card number would have set the account's, and
        // the others are the same; a different one starts a new account.
        if (FAccount->SubAccountID().isEmpty())
          FAccount->SetSubAccountID(piece.card);
        else if (FAccount->SubAccountID() != piece.card)
          return true;
      }
      FFromPieces.resize(static_cast<size_t>(FCount) + 1 + piece.made.size());
      if (!piece.before.empty()) FMemosBefore.push_back({FCount + 1, std::move(piece.before)});
      for (TParsedTransaction* t : piece.made) {
        ++FCount;
        t->SetRow(FCount);
        FAccount->AddTransaction(t);
        FFromPieces[static_cast<size_t>(FCount)] = true;
      }
      piece.made.clear();
      ++TOFXParser::PiecesTaken;
      FPos = piece.to;
    }
    // Nothing left to take.
    FPieces.reset();
  }
  return true;
}

// The tags a piece may hold: those that only a transaction takes. Others
// (statements, account data, balances, the security list) leave something
// for later tags.
bool OnlyForTransactions(const TTagInfo& tag) {
  switch (tag.id) {
    case ETag::Other:
    case ETag::StmtTrn:
    case ETag::StmtTrnEnd:
    case ETag::DtStart:
    case ETag::DtEnd: return true;
    default: return CapturedField(tag.id) >= 0;
  }
}

template <typename TInput>
bool TOFXReader<TInput>::ReadPiece(qsizetype from, qsizetype to, std::vector<TParsedTransaction*>& out,
                                   std::vector<TMemoBefore>& before, QString& card, const std::atomic<bool>& stop) {
  // The state Run is in when TakePieces takes a piece; the caches of texts
  // read (the pools, the last transaction type) only ever give the same
  // texts, and are kept from piece to piece.
  FText = FIn.Whole();
  FDocumentFound = true;
  FNeedLine = false;
  FPos = from;
  FLtHint = from;
  FGtHint = from;
  FTagReady = false;
  FValueReady = false;
  FHandleAgain = false;
  FValue = {};
  FInStatement = true;
  FInTransaction = false;
  FInLedgerBalance = false;
  FInCardToBlock = false;
  FInSecurityList = false;
  ClearFields();
  FOut = &out;
  FBefore = &before;
  const qsizetype end = static_cast<qsizetype>(FText.size());
  qsizetype steps = 0;
  while (FPos < to || FTagReady) {
    if (FPos > to || FPos >= end) return false;
    if ((++steps & 1023) == 0 && stop.load(std::memory_order_relaxed)) return false;
    FHandleAgain = false;
    if (!(FTagReady && FValueReady)) Scan();
    if (FTagReady && FValueReady) {
      const ETag id = FTag.id;
      if (id == ETag::AcctId && FInCardToBlock) {
        // Nothing but the account's card number is touched, which Run
        // checks when it takes the piece.
        const QString number = FIn.Str(FValue);
        if (number.isEmpty() || (!card.isNull() && number != card)) return false;
        card = number;
      } else if (id == ETag::CcAcctTo || id == ETag::CcAcctToEnd) {
        FInCardToBlock = id == ETag::CcAcctTo;
      } else if (OnlyForTransactions(FTag)) {
        Handle();
      } else {
        return false;
      }
      if (!FHandleAgain) {
        FTagReady = false;
        FValueReady = false;
        FValue = {};
      }
    }
  }
  return FPos == to && !FInTransaction && !FInCardToBlock;
}

template <typename TInput>
void TOFXReader<TInput>::TakeLines() {
  while (FNeedLine && LinesRemain()) {
    const View line = FIn.Next();
    if (!FDocumentFound) {
      // Everything before the document tag (file headers, an XML
      // declaration, a processing instruction) is ignored.
      qsizetype p = FindWord(line, "<OFX>");
      if (p < 0) p = FindWord(line, "<OFC>");
      if (p >= 0) {
        FDocumentFound = true;
        Append(line.substr(static_cast<size_t>(p) + 5));
      }
    } else {
      FNeedLine = false;
      // Joined without a separator: a value split over lines reads whole.
      Append(TrimControlsOf(line));
    }
  }
}

template <typename TInput>
void TOFXReader<TInput>::Append(View text) {
  // Drop the scanned front only once it outweighs the rest, so each
  // character is moved a bounded number of times.
  const qsizetype size = static_cast<qsizetype>(FBuffer.size());
  if (FPos > 0 && FPos >= size - FPos && (FPos >= 4096 || FPos == size)) {
    FBuffer.erase(0, static_cast<size_t>(FPos));
    FLtHint = std::max<qsizetype>(0, FLtHint - FPos);
    FGtHint = std::max<qsizetype>(0, FGtHint - FPos);
    FPos = 0;
  }
  FBuffer.append(text);
  FText = View(FBuffer);
}

template <typename TInput>
qsizetype TOFXReader<TInput>::FindInBuffer(Char c, qsizetype& hint) {
  // A plain loop: tags and values are short, so the character is usually a
  // few places away and a library search would cost more in its setup.
  const Char* text = FText.data();
  const qsizetype n = static_cast<qsizetype>(FText.size());
  qsizetype found = std::max(FPos, hint);
  if constexpr (std::is_same_v<Char, char>) {
    found = FindByte(text, found, n, c);
  } else {
    while (found < n && text[found] != c) ++found;
  }
  if (found >= n) {
    hint = n;
    return -1;
  }
  hint = found;
  return found;
}

template <typename TInput>
typename TOFXReader<TInput>::View TOFXReader<TInput>::Joined(qsizetype from, qsizetype to) {
  if constexpr (TInput::kWhole) {
    std::string& joined = FJoined.emplace_back();
    JoinedBytes(FText, FIn.FirstLineEnd(), from, to, joined);
    return View(joined.data(), joined.size());
  } else {
    return FText.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  }
}

template <typename TInput>
void TOFXReader<TInput>::Scan() {
  if (BufferEmpty()) {
    FNeedLine = true;
    if (FTagReady && !LinesRemain()) {
      FValue = {};
      FValueReady = true;
    }
    return;
  }
  const qsizetype end = static_cast<qsizetype>(FText.size());
  qsizetype lt = FindInBuffer('<', FLtHint);
  if (lt < 0) {
    if (LinesRemain()) {
      FNeedLine = true;
      return;
    }
    lt = end;  // the text ends as if a tag followed
  }
  if (FTagReady) {
    FValue = TrimControlsOf(FText.substr(static_cast<size_t>(FPos), static_cast<size_t>(lt - FPos)));
    if constexpr (TInput::kWhole) {
      // A value between its first and last byte above a blank on one line
      // is as the joined text holds it; else the lines are joined.
      if (HasLineBreak(FValue)) FValue = TrimControlsOf(Joined(FPos, lt));
    }
    FValueReady = true;
    FPos = lt;
    return;
  }
  qsizetype gt = FindInBuffer('>', FGtHint);
  if (gt < 0) {
    if (LinesRemain()) {
      FNeedLine = true;
      return;
    }
    // A tag cut off by the end of the text is no tag.
    FPos = end;
    return;
  }
  if (gt > lt) {
    View tag = FText.substr(static_cast<size_t>(lt), static_cast<size_t>(gt + 1 - lt));
    if constexpr (TInput::kWhole) {
      if (HasLineBreak(tag)) tag = Joined(lt, gt + 1);
    }
    FTag = FIn.Classify(tag);
    FTagReady = true;
  }
  // Also when the ">" comes first: the stray text up to it is dropped.
  FPos = gt + 1;
}

template <typename TInput>
TParsedAccount* TOFXReader<TInput>::NewAccount(uint8_t kind, const QString& rawType) {
  auto* account = new TParsedAccount(FFileLabel);
  FAccounts.append(account);
  account->SetAccountType(kind);
  if (!rawType.isEmpty()) account->SetAccountRawType(rawType);
  return account;
}

// Account data after a stray statement-closing tag has nowhere to go; it is
// kept in an account of unknown kind rather than lost (an account left
// without transactions is destroyed at the end anyway).
template <typename TInput>
TParsedAccount* TOFXReader<TInput>::CurrentAccount() {
  if (!FAccount) FAccount = NewAccount(AccountKind::Unknown, QString());
  return FAccount;
}

template <typename TInput>
void TOFXReader<TInput>::DestroyAccount(TParsedAccount* account) {
  FAccounts.removeAll(account);
  if (FAccount == account) FAccount = nullptr;
  delete account;
}

template <typename TInput>
void TOFXReader<TInput>::DropCurrentIfEmpty() {
  if (FAccount && !FAccount->HasTransactions()) DestroyAccount(FAccount);
}

template <typename TInput>
void TOFXReader<TInput>::RegisterSecurity() {
  if (!FSecId.isEmpty()) RegisterListedSecurity(FSecId, FSecIdType, FSecName, FTicker);
  FSecId.clear();
  FSecIdType.clear();
  FSecName.clear();
  FTicker.clear();
}

// Fields read only while their transaction is completed (dates and
// numbers) never reach a transaction: each keeps one buffer for the whole
// statement instead of a fresh text per record.
bool IsScratchField(int field) {
  switch (field) {
    case FldDtPosted:
    case FldDtSettle:
    case FldDtUser:
    case FldDtTrade:
    case FldAmount:
    case FldUnits:
    case FldUnitPrice:
    case FldMarkup:
    case FldCommission:
    case FldFees: return true;
    default: return false;
  }
}

template <typename TInput>
QStringView TOFXReader<TInput>::ScratchText(int field) {
  if constexpr (TInput::kWhole) {
    // Widened in place when ASCII and short, as dates and amounts are.
    const View v = FScratch[field];
    if (v.size() <= FWide.size()) {
      unsigned char beyond = 0;  // any byte beyond ASCII sets the high bit
      for (size_t i = 0; i < v.size(); ++i) {
        const auto c = static_cast<unsigned char>(v[i]);
        beyond |= c;
        FWide[i] = c;
      }
      if (beyond < 0x80) return QStringView(FWide.data(), static_cast<qsizetype>(v.size()));
    }
    FDecoded = FIn.Str(v);
    return FDecoded;
  } else {
    return FFields[field];
  }
}

template <typename TInput>
void TOFXReader<TInput>::ClearFields() {
  // Only the fields that are not empty: the others are as good as cleared,
  // and have nothing to keep.
  for (uint32_t filled = FFilled; filled != 0; filled &= filled - 1) {
    const int field = std::countr_zero(filled);
    QString& f = FFields[field];
    if (TInput::kWhole && IsScratchField(field))
      FScratch[field] = {};
    else if (IsScratchField(field))
      f.resize(0);
    else
      f.clear();
  }
  FFilled = 0;
  FAction.clear();
}

template <typename TInput>
void TOFXReader<TInput>::Handle() {
  const ETag id = FTag.id;

  switch (id) {
    case ETag::SecList:
      FInSecurityList = true;
      FSecId.clear();
      FSecIdType.clear();
      FSecName.clear();
      FTicker.clear();
      break;
    case ETag::SecInfoEnd: RegisterSecurity(); break;
    case ETag::SecListEnd:
      FInSecurityList = false;
      RegisterSecurity();
      break;
    case ETag::UniqueId:
      if (FInSecurityList) FSecId = FIn.Str(FValue);
      break;
    case ETag::UniqueIdType:
      if (FInSecurityList) FSecIdType = FIn.Str(FValue);
      break;
    case ETag::SecName:
      if (FInSecurityList) FSecName = FIn.Str(FValue);
      break;
    case ETag::Ticker:
      if (FInSecurityList) FTicker = FIn.Str(FValue);
      break;
    default: break;
  }

  const bool opensStatement = id == ETag::CcStmtRs || id == ETag::StmtRs || id == ETag::InvStmtRs ||
                              (id == ETag::BankTranList && !FInStatement);
  if (opensStatement) {
    if (FInStatement) {
      // A statement opened before the last one closed: close that one first
      // and let the same tag open the new one in the next step.
      if (FInTransaction) CompleteTransaction();
      FInTransaction = false;
      FInStatement = false;
      FInCardToBlock = false;
      FHandleAgain = true;
    } else {
      FInStatement = true;
      if (id == ETag::CcStmtRs)
        FAccount = NewAccount(AccountKind::CreditCard, QStringLiteral("Credit Card"));
      else if (id == ETag::InvStmtRs)
        FAccount = NewAccount(AccountKind::Investment, QStringLiteral("Investment"));
      else
        FAccount = NewAccount(AccountKind::Bank, QStringLiteral("Bank"));
    }
    FInLedgerBalance = false;
  }

  if (id == ETag::CcStmtRsEnd || id == ETag::StmtRsEnd || id == ETag::InvStmtRsEnd) {
    if (FInStatement) {
      // A transaction still open here (its closing tag missing) belongs to
      // this statement, not to whichever statement comes next.
      if (FInTransaction) CompleteTransaction();
      FInTransaction = false;
      FInStatement = false;
    } else {
      FInStatement = true;
    }
    FInCardToBlock = false;
    FInLedgerBalance = false;
  }

  if (FInStatement)
    HandleInStatement();
  else
    DropCurrentIfEmpty();
}

template <typename TInput>
void TOFXReader<TInput>::HandleInStatement() {
  const ETag id = FTag.id;
  bool accountTag = true;
  switch (id) {
    case ETag::AcctId:
      if (!FInCardToBlock) {
        // Taken wherever it stands, also inside a transaction's detail.
        CurrentAccount()->SetAccountID(FIn.Str(FValue));
      } else {
        TParsedAccount* account = CurrentAccount();
        const QString card = FIn.Str(FValue);
        if (account->SubAccountID().isEmpty()) {
          account->SetSubAccountID(card);
        } else if (account->SubAccountID() != card) {
          // Each change of card number starts an account of its own that
          // shares the statement's account data.
          TParsedAccount* sub = NewAccount(account->AccountType(), account->AccountRawType());
          sub->SetAccountID(account->AccountID());
          sub->SetAccountName(account->AccountName());
          sub->SetAccountRawType(account->AccountRawType());
          sub->SetCurrency(account->Currency());
          sub->SetBankID(account->BankID());
          sub->SetBranchID(account->BranchID());
          sub->SetIntuBID(account->IntuBID());
          sub->SetSubAccountID(card);
          FAccount = sub;
        }
      }
      break;
    case ETag::CcAcctTo: FInCardToBlock = true; break;
    case ETag::CcAcctToEnd: FInCardToBlock = false; break;
    case ETag::BankId: CurrentAccount()->SetBankID(FIn.Str(FValue)); break;
    case ETag::BranchId: CurrentAccount()->SetBranchID(FIn.Str(FValue)); break;
    case ETag::IntuBid: CurrentAccount()->SetIntuBID(FIn.Str(FValue)); break;
    case ETag::Org: CurrentAccount()->SetFinancialOrganization(FIn.Str(FValue)); break;
    case ETag::Fid: CurrentAccount()->SetFinancialOrganizationID(FIn.Str(FValue)); break;
    case ETag::AcctType: {
      TParsedAccount* account = CurrentAccount();
      const QString type = FIn.Str(FValue);
      account->SetAccountName(type);
      account->SetAccountRawType(type);
      account->SetAccountType(TParsedAccount::GetAccountType(type));
      break;
    }
    case ETag::DtStart:
    case ETag::DtEnd: break;
    case ETag::CurDef: CurrentAccount()->SetCurrency(FIn.Str(FValue)); break;
    case ETag::LedgerBal: FInLedgerBalance = true; break;
    case ETag::AvailBal:
    case ETag::LedgerBalEnd: FInLedgerBalance = false; break;
    case ETag::BalAmt:
      if (FInLedgerBalance) {
        QString raw = FIn.Str(FValue);
        const QChar sep = LocaleInfo().DecimalSeparator;
        if (sep != u'.') {
          const qsizetype dot = raw.indexOf(u'.');
          if (dot >= 0) raw[dot] = sep;
        }
        CurrentAccount()->SetRawBalance(raw);
      } else {
        accountTag = false;
      }
      break;
    default: accountTag = false; break;
  }

  if (!accountTag) {
    if (id == ETag::StmtTrn || FTag.opensAction) {
      if (FInTransaction) {
        // The previous transaction was never closed: finish it, then let
        // this tag open the next one in the next step.
        CompleteTransaction();
        FInTransaction = false;
        FHandleAgain = true;
      } else {
        FInTransaction = true;
        ClearFields();
        FAction = FTag.actionName;
      }
    } else if (id == ETag::StmtTrnEnd || FTag.closesAction) {
      if (FInTransaction) {
        CompleteTransaction();
        FInTransaction = false;
      }
    }
  }

  if (FInTransaction) {
    const int field = CapturedField(id);
    if (field == FldName) {
      FFields[field] = DecodeAmp(FValue, FNames, FIn);
    } else if (field == FldMemo) {
      FFields[field] = DecodeAmp(FValue, FMemos, FIn);
    } else if (field == FldTrnType && FIn.Equals(FValue, FTransType)) {
      FFields[field] = FTransType;
    } else if (IsScratchField(field)) {
      if constexpr (TInput::kWhole)
        FScratch[field] = FValue;
      else
        FIn.Scratch(FValue, FFields[field]);
    } else if (field >= 0) {
      FFields[field] = FIn.Str(FValue);
    }
    if (field >= 0) {
      const bool empty = TInput::kWhole && IsScratchField(field) ? FScratch[field].empty() : FFields[field].isEmpty();
      if (empty)
        FFilled &= ~(1u << field);
      else
        FFilled |= 1u << field;
    }
  }
}

template <typename TInput>
void TOFXReader<TInput>::CompleteTransaction() {
  if (FAction.isEmpty() && FFilled == 0) return;

  auto t = std::make_unique<TParsedTransaction>();
  const int dateField = Has(FldDtPosted) ? FldDtPosted
                        : Has(FldDtUser) ? FldDtUser
                        : Has(FldDtSettle) ? FldDtSettle
                                           : FldDtTrade;
  const bool dated = Has(dateField);
  const TDateTime date = dated ? DateOf(dateField) : 0;
  if (dated) t->SetDate(date);
  auto dateOr = [&](int field) { return Has(field) ? DateOf(field) : date; };
  t->SetInitiatedDate(dateOr(FldDtUser));
  t->SetSettleDate(dateOr(FldDtSettle));
  t->SetTradeDate(dateOr(FldDtTrade));
  if (!FFields[FldOptSellType].isEmpty()) t->SetOptionSellType(FFields[FldOptSellType]);
  if (!FFields[FldOptBuyType].isEmpty()) t->SetOptionBuyType(FFields[FldOptBuyType]);
  if (Has(FldAmount)) {
    const double amount = AmountOf(FldAmount);
    if (amount > 0)
      t->SetAmountIn(amount);
    else
      t->SetAmountOut(amount == 0 ? 0.0 : -amount);
  }
  if (!FFields[FldMemo].isEmpty()) t->SetMemo(FFields[FldMemo]);
  if (!FFields[FldName].isEmpty()) t->SetPayee(FFields[FldName]);
  if (!FFields[FldCheckNum].isEmpty()) t->SetCheckNum(FFields[FldCheckNum]);
  if (!FFields[FldFitId].isEmpty()) t->SetReference(FFields[FldFitId]);
  if (!FAction.isEmpty()) t->SetInvestmentAction(FAction);
  if (!FFields[FldTrnType].isEmpty()) {
    // A statement repeats a handful of types: its transactions share one
    // text per type instead of holding a copy each.
    if (FFields[FldTrnType] != FTransType) FTransType = FFields[FldTrnType];
    t->SetTransType(FTransType);
  }
  if (!FFields[FldSecId].isEmpty()) {
    t->SetSecurityID(FFields[FldSecId]);
    t->SetSecurityType(FFields[FldSecIdType]);
  }
  if (Has(FldUnitPrice)) t->SetPrice(AmountOf(FldUnitPrice));
  if (Has(FldCommission)) t->SetCommission(AmountOf(FldCommission));
  if (Has(FldUnits)) t->SetQuantity(AmountOf(FldUnits));
  if (Has(FldFees)) t->SetFees(AmountOf(FldFees));
  if (Has(FldMarkup)) t->SetMarkup(AmountOf(FldMarkup));

  // The action is forgotten with the fields: left behind, it would make a
  // later statement's first step build an empty transaction carrying it.
  ClearFields();
  if (FOut) {
    // The memo and payee of each transaction are worked out only as it is
    // handed over, which leaves nothing for a helper to do but this: done
    // here, while the transaction is at hand, and the texts before kept
    // for a reading that stops before handing all over.
    TParsedTransaction* made = t.release();
    FOut->push_back(made);
    QString payee = made->FPayee;
    QString memo = made->FMemo;
    made->EnhanceMemo();
    if (!made->FPayee.isSharedWith(payee) || !made->FMemo.isSharedWith(memo))
      FBefore->push_back({FOut->size() - 1, std::move(payee), std::move(memo)});
    return;
  }
  TParsedAccount* account = CurrentAccount();
  ++FCount;
  t->SetRow(FCount);
  account->AddTransaction(t.release());
}

// The transactions a helper gave whose memo and payee were worked out
// ahead, from list's place from on, get back their texts from before, as
// though never handed over.
template <typename TInput>
void TOFXReader<TInput>::UndoMemosFrom(const QList<TParsedTransaction*>& list, qsizetype from) {
  if (FMemosBefore.empty()) return;
  for (qsizetype i = from; i < list.size(); ++i) {
    TParsedTransaction* t = list.at(i);
    const TMemoBefore* before = MemoBefore(t->Row());
    if (!before) continue;
    t->FPayee = before->payee;
    t->FMemo = before->memo;
  }
}

// The texts from before of the transaction numbered row, if a helper
// changed them.
template <typename TInput>
const TMemoBefore* TOFXReader<TInput>::MemoBefore(int row) const {
  auto batch = std::upper_bound(FMemosBefore.begin(), FMemosBefore.end(), row,
                                [](int r, const TMemoBatch& b) { return r < b.firstRow; });
  if (batch == FMemosBefore.begin()) return nullptr;
  --batch;
  const auto index = static_cast<size_t>(row - batch->firstRow);
  const auto it = std::lower_bound(batch->before.begin(), batch->before.end(), index,
                                   [](const TMemoBefore& b, size_t k) { return b.index < k; });
  return it == batch->before.end() || it->index != index ? nullptr : &*it;
}

template <typename TInput>
void TOFXReader<TInput>::FinishAfterFailure() {
  for (TParsedAccount* account : std::as_const(FAccounts)) UndoMemosFrom(account->Transactions(), 0);
  if (FAccount) {
    if (FAccount->HasTransactions()) {
      const auto& list = FAccount->Transactions();
      const bool descending = list.size() >= 2 && list.first()->Date() > list.last()->Date();
      FAccount->ApplyBalance(descending, descending);
      FAccount->PopulateSecurities();
    } else {
      DestroyAccount(FAccount);
    }
  }
  Load(2, 0);
}

// How many transactions ahead HandOver asks for a later one's memory.
constexpr qsizetype kPrefetchAhead = 16;

template <typename TInput>
void TOFXReader<TInput>::HandOver() {
  const QList<TParsedAccount*> accounts = FAccounts;
  for (TParsedAccount* account : accounts) {
    // Balances count back from the closing balance, from whichever end of
    // the list holds the newest transaction.
    const QList<TParsedTransaction*> list = account->Transactions();
    if (list.size() < 2) {
      account->ApplyBalance(false, false);
    } else {
      const bool descending = list.first()->Date() > list.last()->Date();
      account->ApplyBalance(descending, descending);
    }
    account->PopulateSecurities();
    for (qsizetype i = 0; i < list.size(); ++i) {
      TParsedTransaction* t = list.at(i);
#if defined(__GNUC__)
      // A large statement's transactions have long left the cache by now,
      // and waiting for each one's row number, payee and memo was most of
      // this walk: ask for a later one ahead of its turn.
      if (i + kPrefetchAhead < list.size()) {
        const TParsedTransaction* later = list.at(i + kPrefetchAhead);
        __builtin_prefetch(later);
        __builtin_prefetch(&later->FPayee);
      }
#endif
      const auto row = static_cast<size_t>(t->Row());
      if (!(row < FFromPieces.size() && FFromPieces[row])) t->EnhanceMemo();
      if (FView) FView(t);
      if (!Load(1, static_cast<int>(i))) {
        UndoMemosFrom(list, i + 1);
        break;
      }
    }
  }
  // Not only the last account can end up empty: a card block that changes
  // the card number before any transaction leaves its predecessor empty.
  for (TParsedAccount* account : accounts) {
    if (!account->HasTransactions()) DestroyAccount(account);
  }
}

TPieceReaders::TPieceReaders(TByteInput& input, std::vector<qsizetype> starts, int helpers) : FInput(input) {
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    auto piece = std::make_unique<TPiece>();
    piece->from = starts[i];
    piece->to = starts[i + 1];
    FPieces.push_back(std::move(piece));
  }
  // A transaction takes some six times the memory of its text.
  if (!FPieces.empty()) FReserve = 6 * (FPieces.back()->to - FPieces.front()->from) / helpers;
  FHelpers.reserve(static_cast<size_t>(helpers));
  for (int i = 0; i < helpers; ++i) {
    try {
      FHelpers.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      break;  // the machine has no thread to spare: fewer helpers
    }
  }
  // Without any, every piece is the calling thread's to read.
  if (FHelpers.empty()) {
    for (const auto& piece : FPieces) piece->state = kMine;
  }
}

TPieceReaders::~TPieceReaders() {
  FStop = true;
  for (std::thread& helper : FHelpers) helper.join();
  // The transactions of pieces not taken belong to nobody.
  for (const auto& piece : FPieces) {
    for (TParsedTransaction* t : piece->made) delete t;
  }
}

int TPieceReaders::Helpers(qsizetype size) {
  const int asked = TOFXParser::ReadHelpers;
  if (asked >= 0) return asked;
  // Below this a statement reads in a few milliseconds, which threads
  // would hardly shorten: about 8,000 transactions of a usual bank.
  constexpr qsizetype kLeastBytes = 1200 * 1024;
  // More than this gain little: the calling thread then mostly takes the
  // pieces, and the helpers wait for memory.
  constexpr int kMostHelpers = 8;
  if (size < kLeastBytes) return 0;
  // One core is left for the rest of the machine, and the calling thread
  // has one of its own.
  const int helpers = std::min(kMostHelpers, UsableCores() - 2);
  return std::max(helpers, 0);
}

std::vector<qsizetype> TPieceReaders::Starts(std::string_view text, int pieces) {
  constexpr std::string_view kOpening = "<STMTTRN>";
  std::vector<qsizetype> starts;
  const auto size = static_cast<qsizetype>(text.size());
  const qsizetype asked = TOFXParser::ReadPieceSize;
  // The calling thread reads the text before the first piece, as long as
  // one piece, while the helpers read the first pieces; the text after the
  // last piece it reads alone once they are done, so the last piece ends
  // at the last transaction.
  const qsizetype head = size / (pieces + 2);
  const size_t lastOpening = text.rfind(kOpening);
  const qsizetype last = lastOpening == std::string_view::npos ? size : static_cast<qsizetype>(lastOpening);
  for (int i = 0; asked > 0 || i <= pieces; ++i) {
    const qsizetype near = asked > 0 ? (starts.empty() ? 0 : starts.back() + asked)
                                     : head + (std::max(last, head) - head) * i / std::max(pieces, 1);
    const qsizetype from = std::max<qsizetype>(near, starts.empty() ? 0 : starts.back() + 1);
    const size_t at = text.find(kOpening, static_cast<size_t>(std::min(from, size)));
    if (at == std::string_view::npos) break;
    starts.push_back(static_cast<qsizetype>(at));
  }
  return starts;
}

bool TPieceReaders::WaitDone(TPiece& piece, std::chrono::milliseconds most) {
  if (piece.state.load(std::memory_order_acquire) == kDone) return true;
  std::unique_lock lock(FLock);
  return FDone.wait_for(lock, most, [&] { return piece.state.load(std::memory_order_acquire) == kDone; });
}

// A helper's transactions come from a memory arena of the thread's own,
// which the C library grows by as little as each allocation needs, with a
// call that holds up every other thread's first touch of fresh memory:
// thousands of them for a large statement, which cost the helpers more
// than reading it. Growing the arena once, ahead, leaves room that later
// growth takes without that call (the room given back stays reserved).
// Only address space is taken, not memory. Where the library serves large
// blocks from its arenas (a quiet run has it do so up to 32 MB) the arena
// grows by a few large blocks, one call each; elsewhere it serves them from
// mappings of their own, and the arena grows by steps just below the size
// it maps.
void ReserveArena(qsizetype bytes) {
#if defined(__GLIBC__)
  constexpr size_t kLargeStep = 16 << 20;
  constexpr size_t kStep = 96 * 1024;
  constexpr size_t kPage = 4096;
  std::vector<void*> blocks;
  qsizetype got = 0;
  // A whole number of pages: a block from an arena then has a few bytes
  // over what was asked, one from a mapping of its own most of a page (the
  // library's own statistics would tell too, but walk every free block of
  // every arena to, which after a large load is slower than all of this).
  const size_t asked = (std::min<size_t>(kLargeStep, static_cast<size_t>(bytes)) + kPage - 1) & ~(kPage - 1);
  if (void* first = std::malloc(asked)) {
    if (malloc_usable_size(first) - asked >= kPage / 2) {
      std::free(first);  // a mapping of its own: no use here
    } else {
      blocks.push_back(first);
      got = static_cast<qsizetype>(kLargeStep);
    }
  }
  const size_t step = blocks.empty() ? kStep : kLargeStep;
  blocks.reserve(static_cast<size_t>(bytes) / step + 1);
  for (; got < bytes; got += static_cast<qsizetype>(step)) {
    void* block = std::malloc(step);
    if (!block) break;
    blocks.push_back(block);
  }
  // Given back from the top down, so that each joins the free top at once.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
#else
  Q_UNUSED(bytes);
#endif
}

void TPieceReaders::Help() {
  // About what the transactions of a helper's share of the text take.
  ReserveArena(std::min<qsizetype>(FReserve, 48 * 1024 * 1024));
  TOFXReader<TByteInput> reader(FInput);
  for (;;) {
    const size_t i = FNext.fetch_add(1);
    if (i >= FPieces.size() || FStop) return;
    TPiece& piece = *FPieces[i];
    int expected = kFree;
    if (!piece.state.compare_exchange_strong(expected, kHelper, std::memory_order_acq_rel)) continue;
    try {
      piece.valid = reader.ReadPiece(piece.from, piece.to, piece.made, piece.before, piece.card, FStop);
    } catch (...) {
      // The calling thread reads the piece itself, and meets the same.
      piece.valid = false;
    }
    if (!piece.valid) {
      for (TParsedTransaction* t : piece.made) delete t;
      piece.made.clear();
      piece.before.clear();
    }
    {
      std::lock_guard lock(FLock);
      piece.state.store(kDone, std::memory_order_release);
    }
    FDone.notify_all();
  }
}

}  // namespace

int32_t TOFXParser::ParseStrings(const QStringList& list, const QString& filename, const TLoadCallback& LoadCallback,
                                 const TImportItemCallback& ViewCallback) {
  TextFile::TLineSource lines(list);
  return ParseLines(lines, filename, LoadCallback, ViewCallback);
}

int32_t TOFXParser::ParseLines(TextFile::TLineSource& lines, const QString& filename,
                               const TLoadCallback& LoadCallback, const TImportItemCallback& ViewCallback) {
  TWideInput input(lines);
  TOFXReader<TWideInput> reader(input, filename, LoadCallback, ViewCallback);
  return reader.Run();
}

int32_t TOFXParser::ParseBytes(QByteArrayView bytes, qsizetype start, const Codecs::TByteDecoder& decoder,
                               const QString& filename, const TLoadCallback& LoadCallback,
                               const TImportItemCallback& ViewCallback, const std::function<bool()>& Unchanged) {
  start = std::clamp<qsizetype>(start, 0, bytes.size());
  qsizetype firstLineEnd = 0;
  const std::string_view document =
      DocumentBytes(std::string_view(bytes.data() + start, static_cast<size_t>(bytes.size() - start)), firstLineEnd);
  TByteInput input(document, firstLineEnd, decoder);
  TOFXReader<TByteInput> reader(input, filename, LoadCallback, ViewCallback);
  reader.FUnchanged = &Unchanged;
  return reader.Run();
}

int32_t TOFXParser::ParseFile(const QString& filename, const TLoadCallback& LoadCallback,
                              const TImportItemCallback& ViewCallback) {
  QString text;
  TMessage error;
  if (TextFile::ReadText(filename, text, &error) != TextFile::TReadResult::Ok)
    throw std::runtime_error(QStringLiteral("Cannot open file \"%1\": %2").arg(filename, error.English()).toStdString());
  TextFile::TLineSource lines(text);
  return ParseLines(lines, filename, LoadCallback, ViewCallback);
}

TDateTime TOFXParser::OFXStrToDate(const QString& s) { return OFXDateOf(s); }

namespace {

TDateTime OFXDateOf(QStringView s) {
  // One pass finds the zone's bracket, where the date ends, and the dot of
  // the seconds fraction before it.
  QStringView part(s);
  qsizetype dot = -1;
  for (qsizetype i = 0; i < part.size(); ++i) {
    const QChar c = part[i];
    if (c == u'[') {
      part = part.first(i);
      break;
    }
    if (c == u'.' && dot < 0) dot = i;
  }

  double msec = 0;
  if (dot >= 0) {
    msec = std::trunc(FractionToNumber(part.sliced(dot)) * 1000.0);
    part = part.first(dot);
  }
  // Any millisecond count outside one second cannot form a valid time.
  if (!(msec >= 0 && msec <= 999)) return 0;

  auto field = [part](qsizetype from, qsizetype length) {
    if (from >= part.size()) return 0;
    return DatePartToInt(part.sliced(from, std::min(length, part.size() - from)));
  };
  TDateTime date = 0;
  TDateTime time = 0;
  // A statement's transactions come in order of their days, dozens to a
  // day: the last day's number is asked again far more often than not.
  struct TLastDay {
    int year = 0, month = 0, day = 0;
    bool valid = false;
    TDateTime date = 0;
  };
  thread_local TLastDay last;
  const int year = field(0, 4), month = field(4, 2), day = field(6, 2);
  if (!(last.valid && last.year == year && last.month == month && last.day == day)) {
    TDateTime encoded = 0;
    if (!DateTime::TryEncodeDate(year, month, day, encoded)) return 0;
    last = {year, month, day, true, encoded};
  }
  date = last.date;
  if (!DateTime::TryEncodeTime(field(8, 2), field(10, 2), field(12, 2), static_cast<int>(msec), time)) return 0;
  // Before the day-number epoch the time of day counts away from zero.
  return date < 0 ? date - time : date + time;
}

}  // namespace

QString TOFXParser::GetInvestmentAction(const QString& RawAction) {
  const QString action = TextUtils::UpperAscii(TrimControls(RawAction));
  if (action.startsWith(u"BUY")) return QStringLiteral("BUY");
  if (action.startsWith(u"SELL")) return QStringLiteral("SELL");
  return action;
}
