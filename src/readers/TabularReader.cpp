#include "readers/TabularReader.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

namespace Tabular {

namespace {

// Limits that keep hostile files (a million columns, one enormous line) to
// memory in proportion to the file and time close to linear.
constexpr int kMaxColumns = 4096;
constexpr int kSampleRows = 2000;   // rows looked at to decide a column's meaning
constexpr int kHeaderScanRows = 40;  // rows that may hold the header
constexpr int kMaxQuotedLines = 200;  // a quoted field spanning more lines was no quote

struct TRoleName {
  TRole role;
  const char* key;
  const char* caption;
};
constexpr TRoleName kRoleNames[] = {
    {TRole::None, "none", "(ignore)"},
    {TRole::Date, "date", "Date"},
    {TRole::ValueDate, "valuedate", "Value date"},
    {TRole::Payee, "payee", "Payee"},
    {TRole::Memo, "memo", "Memo"},
    {TRole::Amount, "amount", "Amount"},
    {TRole::Debit, "debit", "Debit (money out)"},
    {TRole::Credit, "credit", "Credit (money in)"},
    {TRole::Direction, "direction", "Debit/credit mark"},
    {TRole::Balance, "balance", "Balance"},
    {TRole::CheckNum, "checknum", "Check number"},
    {TRole::Reference, "reference", "Reference"},
    {TRole::Currency, "currency", "Currency"},
    {TRole::Category, "category", "Category"},
};

}  // namespace

QString RoleKey(TRole role) {
  for (const auto& r : kRoleNames)
    if (r.role == role) return QString::fromLatin1(r.key);
  return QStringLiteral("none");
}

TRole RoleFromKey(QStringView key) {
  for (const auto& r : kRoleNames)
    if (key.compare(QLatin1StringView(r.key), Qt::CaseInsensitive) == 0) return r.role;
  return TRole::None;
}

QString RoleCaption(TRole role) {
  for (const auto& r : kRoleNames)
    if (r.role == role) return QString::fromLatin1(r.caption);
  return QString();
}

// ---------------------------------------------------------------------------
// Decoding

namespace {

QString DecodeWithIcu(const QByteArray& bytes, const char* name, bool* ok) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name, &status);
  if (U_FAILURE(status) || !conv) {
    if (ok) *ok = false;
    return QString();
  }
  QString out;
  out.resize(bytes.size() * 2 + 16);
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                  bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(conv);
  if (U_FAILURE(status)) {
    if (ok) *ok = false;
    return QString();
  }
  out.resize(n);
  if (ok) *ok = true;
  return out;
}

// Text without a byte-order mark whose even or odd bytes are nearly all zero
// is UTF-16 of mostly Latin text.
int Utf16Guess(const QByteArray& bytes) {
  const qsizetype n = std::min<qsizetype>(bytes.size() & ~qsizetype(1), 4096);
  if (n < 4) return 0;
  int evenZero = 0, oddZero = 0;
  for (qsizetype i = 0; i < n; i += 2) {
    if (bytes[i] == 0) ++evenZero;
    if (bytes[i + 1] == 0) ++oddZero;
  }
  const int pairs = static_cast<int>(n / 2);
  if (oddZero * 10 >= pairs * 7 && evenZero * 10 < pairs) return 1;  // little-endian
  if (evenZero * 10 >= pairs * 7 && oddZero * 10 < pairs) return 2;  // big-endian
  return 0;
}

}  // namespace

QString DecodeText(const QByteArray& bytes, const QString& encoding, QString* used) {
  const auto take = [used](const char* name) {
    if (used) *used = QString::fromLatin1(name);
  };
  if (!encoding.isEmpty()) {
    bool ok = false;
    QString text = DecodeWithIcu(bytes, encoding.toLatin1().constData(), &ok);
    if (ok) {
      if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
      if (used) *used = encoding;
      return text;
    }
  }
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    take("UTF-8");
    return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
  }
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    const bool le = bytes.startsWith("\xFF\xFE");
    take(le ? "UTF-16LE" : "UTF-16BE");
    QStringDecoder d(le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    return d.decode(QByteArrayView(bytes).sliced(2));
  }
  {
    // Decoded once: the check for valid UTF-8 is the decoding itself.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
      take("UTF-8");
      return text;
    }
  }
  if (const int kind = Utf16Guess(bytes)) {
    take(kind == 1 ? "UTF-16LE" : "UTF-16BE");
    QStringDecoder d(kind == 1 ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    return d.decode(bytes);
  }
  // ICU weighs the byte frequencies against its language models. Only the
  // single-byte pages banks write are taken from it: on short files it
  // sometimes names East Asian encodings that would turn accents to noise.
  const char* chosen = "windows-1252";
  UErrorCode status = U_ZERO_ERROR;
  UCharsetDetector* detector = ucsdet_open(&status);
  if (U_SUCCESS(status) && detector) {
    const int32_t len = static_cast<int32_t>(std::min<qsizetype>(bytes.size(), 65536));
    ucsdet_setText(detector, bytes.constData(), len, &status);
    int32_t count = 0;
    const UCharsetMatch** matches = U_SUCCESS(status) ? ucsdet_detectAll(detector, &count, &status) : nullptr;
    static const char* const kAllowed[][2] = {
        {"ISO-8859-1", "windows-1252"}, {"windows-1252", "windows-1252"}, {"ISO-8859-2", "windows-1250"},
        {"windows-1250", "windows-1250"}, {"ISO-8859-15", "ISO-8859-15"}, {"ISO-8859-13", "windows-1257"},
        {"windows-1257", "windows-1257"}, {"ISO-8859-9", "windows-1254"}, {"windows-1254", "windows-1254"},
    };
    for (int32_t i = 0; matches && i < count && U_SUCCESS(status); ++i) {
      const char* name = ucsdet_getName(matches[i], &status);
      if (!name) continue;
      bool found = false;
      for (const auto& pair : kAllowed) {
        if (qstricmp(name, pair[0]) == 0) {
          chosen = pair[1];
          found = true;
          break;
        }
      }
      if (found) break;
    }
    ucsdet_close(detector);
  }
  bool ok = false;
  QString text = DecodeWithIcu(bytes, chosen, &ok);
  if (!ok) {
    take("ISO-8859-1");
    return QString::fromLatin1(bytes);
  }
  take(chosen);
  return text;
}

// ---------------------------------------------------------------------------
// Splitting

namespace {

// Moves past one line break at pos: any run of CR, then at most one LF, so
// CR LF, LF, CR and the CR CR LF of files saved twice all end one line.
qsizetype SkipLineBreak(QStringView text, qsizetype pos) {
  const qsizetype n = text.size();
  while (pos < n && text[pos] == u'\r') ++pos;
  if (pos < n && text[pos] == u'\n') ++pos;
  return pos;
}

bool IsBreak(QChar c) { return c == u'\r' || c == u'\n'; }

// Reads one row starting at pos; returns the position after it. lines
// counts the line breaks passed.
qsizetype ReadRow(QStringView text, qsizetype pos, QChar sep, QStringList& row, int& lines) {
  const qsizetype n = text.size();
  row.clear();
  QString field;
  bool more = true;
  while (more) {
    field.clear();
    if (pos < n && text[pos] == u'"') {
      // A quoted field: find its closing quote, but a quote that would swallow
      // many lines (or the rest of the file) was a stray character.
      qsizetype p = pos + 1;
      int breaks = 0;
      bool closed = false;
      QString value;
      while (p < n) {
        const QChar c = text[p];
        if (c == u'"') {
          if (p + 1 < n && text[p + 1] == u'"') {
            value += u'"';
            p += 2;
            continue;
          }
          closed = true;
          ++p;
          break;
        }
        if (c == u'\n' || (c == u'\r' && (p + 1 >= n || text[p + 1] != u'\n'))) {
          if (++breaks > kMaxQuotedLines) break;
        }
        value += c;
        ++p;
      }
      if (closed) {
        lines += breaks;
        field = value;
        pos = p;
        // Text after the closing quote up to the separator belongs to the
        // field ("12,5"0 is read as 12,50).
        while (pos < n && text[pos] != sep && !IsBreak(text[pos])) field += text[pos++];
      } else {
        // Taken literally, up to the separator or line end.
        while (pos < n && text[pos] != sep && !IsBreak(text[pos])) field += text[pos++];
      }
    } else {
      const qsizetype start = pos;
      while (pos < n && text[pos] != sep && !IsBreak(text[pos])) ++pos;
      field = text.mid(start, pos - start).toString();
    }
    if (row.size() < kMaxColumns) row.append(field.trimmed());
    if (pos < n && text[pos] == sep) {
      ++pos;
      more = true;
    } else {
      more = false;
    }
  }
  if (pos < n) {
    pos = SkipLineBreak(text, pos);
    ++lines;
  }
  return pos;
}

bool IsBlankRow(const QStringList& row) {
  for (const QString& c : row)
    if (!c.isEmpty()) return false;
  return true;
}

}  // namespace

TTable SplitTable(QStringView text, QChar separator, qsizetype maxRows) {
  TTable table;
  qsizetype pos = 0;
  int line = 1;
  QStringList row;
  if (separator.isNull()) separator = u',';
  while (pos < text.size()) {
    if (maxRows >= 0 && table.Rows.size() >= maxRows) break;
    const int startLine = line;
    const qsizetype next = ReadRow(text, pos, separator, row, line);
    if (next <= pos) break;
    pos = next;
    // Trailing empty cells (a separator at the end of every line) are no
    // columns of their own.
    while (!row.isEmpty() && row.last().isEmpty()) row.removeLast();
    if (IsBlankRow(row)) continue;
    table.Columns = std::max(table.Columns, static_cast<int>(row.size()));
    table.Rows.append(row);
    table.Lines.append(startLine);
  }
  return table;
}

QChar DetectSeparator(QStringView text) {
  // A vote over the first lines: each candidate splits them; the one whose
  // most common field count (above one) holds for the most lines, with many
  // fields, wins. Decimal commas inside semicolon files split lines too, but
  // into fewer and less regular fields.
  static const QChar kCandidates[] = {u',', u';', u'\t', u'|'};
  const QStringView sample = text.left(65536);
  QChar best = u',';
  double bestScore = 0;
  for (QChar sep : kCandidates) {
    const TTable t = SplitTable(sample, sep, 100);
    QHash<int, int> counts;
    for (const QStringList& r : t.Rows) counts[static_cast<int>(r.size())]++;
    int mode = 1, modeCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
      if (it.key() > 1 && (it.value() > modeCount || (it.value() == modeCount && it.key() > mode))) {
        mode = it.key();
        modeCount = it.value();
      }
    }
    if (mode < 2) continue;
    const double score = modeCount * std::log2(static_cast<double>(mode) + 1.0);
    if (score > bestScore) {
      bestScore = score;
      best = sep;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------
// Header words

QString NormalizeHeader(const QString& cell) {
  QString s;
  s.reserve(cell.size() + 4);
  // Split camel case ("RunningBalance") and digits from letters ("VWZ1").
  QChar prev;
  for (QChar c : cell) {
    if (!prev.isNull() && ((prev.isLower() && c.isUpper()) || (prev.isLetter() && c.isDigit()) ||
                           (prev.isDigit() && c.isLetter())))
      s += u' ';
    s += c;
    prev = c;
  }
  const QString decomposed = s.normalized(QString::NormalizationForm_KD).toLower();
  QString out;
  out.reserve(decomposed.size());
  bool space = true;
  for (QChar c : decomposed) {
    if (c.category() == QChar::Mark_NonSpacing) continue;
    QString piece;
    switch (c.unicode()) {
      case 0x00DF: piece = QStringLiteral("ss"); break;
      case 0x0142: piece = QStringLiteral("l"); break;
      case 0x00F8: piece = QStringLiteral("o"); break;
      case 0x00E6: piece = QStringLiteral("ae"); break;
      case 0x0111: piece = QStringLiteral("d"); break;
      default:
        if (c.isLetterOrNumber()) piece = c;
    }
    if (piece.isEmpty()) {
      if (!space) out += u' ';
      space = true;
    } else {
      out += piece;
      space = false;
    }
  }
  while (out.endsWith(u' ')) out.chop(1);
  return out;
}

namespace {

struct TSynonyms {
  TRole role;
  int bonus;  // booking dates before other dates
  const char* words;  // "|"-separated, already normalized
};

// Header names in English, German, French, Spanish, Italian, Dutch,
// Portuguese, Polish, Czech, Danish, Swedish, Norwegian, Hungarian and
// Lithuanian, written as NormalizeHeader leaves them.
const TSynonyms kSynonyms[] = {
    {TRole::Date, 2,
     "booking date|posted date|posting date|post date|date posted|booked|buchungstag|buchungsdatum|buchung|"
     "date comptable|date de comptabilisation|fecha contable|data contabile|data contabilizzazione|"
     "data registrazione|boekdatum|boekingsdatum|data lancamento|data de lancamento|data ksiegowania|"
     "datum zauctovani|datum zauctovanı|bogforingsdato|bogfort|bokforingsdatum|bokforingsdag|bokfort|"
     "bokforingsdato|konyvelesi datum|konyveles datuma|iraso data|registravimo data"},
    {TRole::Date, 0,
     "date|datum|fecha|data|dato|dag|transaction date|trans date|txn date|created|date operation|"
     "date d operation|date de l operation|fecha operacion|fecha de operacion|data operacao|data operazione|"
     "data movimento|transactiedatum|data transakcji|data operacji|datum transakce|datum platby|"
     "transaktionsdatum|transaktionsdag|tranzakcio datuma|datumas|operacijos data|purchase date|date time|"
     "datetime|timestamp|day"},
    {TRole::ValueDate, 0,
     "value date|valuta date|wertstellung|valutadatum|valuta|date de valeur|date valeur|fecha valor|"
     "fecha de valor|data valuta|data valor|rentedatum|data waluty|datum valuty|valuteringsdato|valutadato|"
     "valutadag|erteknap|ertek nap|valiutos data"},
    {TRole::Payee, 0,
     "payee|name|merchant|merchant name|counterparty|counter party|beneficiary|partner name|partner|"
     "auftraggeber empfanger|empfanger|auftraggeber|zahlungsempfanger|begunstigter|beguenstigter|"
     "name des zahlungsbeteiligten|beneficiaire|tiers|contrepartie|beneficiario|ordenante|"
     "beneficiario ordenante|naam|naam omschrijving|tegenpartij|nome|controparte|odbiorca|nadawca|"
     "kontrahent|nazwa kontrahenta|odbiorca nadawca|protistrana|nazev protiuctu|modtager|afsender|"
     "mottagare|avsandare|mottaker|kedvezmenyezett|partner neve|gavejas|moketojas|gavejas moketojas|"
     "recipient|sender|description of payee|to from|from to|counterparty name"},
    {TRole::Memo, 0,
     "description|memo|details|detail|narrative|purpose|reference text|verwendungszweck|buchungstext|vwz|"
     "libelle|libelle operation|communication|concepto|descripcion|observaciones|omschrijving|mededelingen|"
     "descrizione|causale|descricao|historico|tytul|opis|opis operacji|tytul operacji|popis|zprava|"
     "zprava pro prijemce|tekst|beskrivelse|text|meddelande|beskrivning|forklaring|kozlemeny|leiras|"
     "paskirtis|aprasymas|notes|note|payment reference|remittance information|desc|reason|mitteilung|info|"
     "information|transaction details|particulars|posting text|subject|bemerkung|verwendung"},
    {TRole::Amount, 0,
     "amount|betrag|montant|importe|importo|bedrag|valor|montante|kwota|castka|belob|belopp|belop|osszeg|"
     "suma|gross|net|value|transaction amount|umsatz|summe|wert|kwota operacji|amount in|betrag eur|"
     "monto|valore|quantia|objem|total amount"},
    {TRole::Debit, 0,
     "debit|debits|withdrawal|withdrawals|paid out|money out|out|outflow|charge|charges|soll|ausgang|"
     "belastung|lastschrift betrag|cargo|cargos|debe|addebito|addebiti|uscite|afschrijving|debet|"
     "obciazenia|obciazenie|wydatki|vydaj|vydaje|udbetaling|haevet|uttag|ut|terheles|debetas|spent|"
     "debit amount|withdrawal amount|amount debit|payments|outgoing|expense|expenses|saida|saidas|debito"},
    {TRole::Credit, 0,
     "credit|credits|deposit|deposits|paid in|money in|in|inflow|haben|eingang|gutschrift|abono|abonos|"
     "haber|accredito|accrediti|entrate|bijschrijving|uznania|uznanie|wplywy|prijem|prijmy|indbetaling|"
     "indsat|insattning|inn|jovairas|kreditas|received|credit amount|deposit amount|amount credit|incoming|"
     "income|entrada|entradas|credito|kredit"},
    {TRole::Direction, 0,
     "debit credit|credit debit|af bij|bij af|d c|c d|cr dr|dr cr|soll haben|s h|transaction type|type|"
     "direction|sign|debit credit indicator|credit debit indicator|balance impact|debet credit|mutatiesoort|"
     "tipo|typ|art|indicator|dc|cd"},
    {TRole::Balance, 0,
     "balance|running balance|saldo|kontostand|solde|saldo contabile|balans|zustatek|disponibile|"
     "behallning|egyenleg|likutis|ending balance|closing balance|new balance|saldo disponible|"
     "saldo apos|stan konta|saldo po operacji"},
    {TRole::CheckNum, 0,
     "check number|check|cheque|check no|cheque number|cheque no|check num|checknum|scheck|scheck nr|"
     "numero de cheque|numero cheque|num cheque|n cheque|cheque n|nr czeku|check nr|chequenummer|"
     "assegno|numero assegno"},
    {TRole::Reference, 0,
     "reference|ref|transaction id|id|referenz|referencia|riferimento|referentie|kenmerk|"
     "numer referencyjny|referencni cislo|reference number|n de transaction|transaction reference|"
     "bank reference|ref no|reference no|txn id|numero de transaction|numero de referencia|"
     "end to end reference|mandatsreferenz|sepa reference|client reference|reference id|referencenummer"},
    {TRole::Currency, 0,
     "currency|ccy|waehrung|wahrung|devise|monnaie|monn|moneda|divisa|valuta|waluta|mena|penznem|valiuta|"
     "moeda|valute|currency code|cur"},
    {TRole::Category, 0, "category|kategorie|categorie|categoria|kategoria|kategori|kategorija|class|categorias"},
};

// Words that make a partial match mean something else ("Original Amount",
// "Account Name").
const char* const kNegativeWords =
    "original|refunded|refund|converted|account|card|fee|fees|tax|email|address|shipping|insurance|option|"
    "item|file|bank|iban|bic|transfer|compensation|exchange|rate|quantity|receipt|invoice|zip|phone|country|"
    "status|time|zone|custom|postal";

struct THeaderMatch {
  TRole role = TRole::None;
  int score = 0;
};

QStringList SplitWords(const char* words) { return QString::fromUtf8(words).split(u'|'); }

const QSet<QString>& NegativeWords() {
  static const QSet<QString> set = [] {
    const QStringList l = SplitWords(kNegativeWords);
    return QSet<QString>(l.begin(), l.end());
  }();
  return set;
}

// The match of one normalized header cell against the synonyms: the whole
// cell (3, plus the role's bonus), the cell starting with a synonym (2) or
// holding it as whole words (1). Partial matches are lost to a negative word.
QList<THeaderMatch> MatchHeader(const QString& norm) {
  QList<THeaderMatch> out;
  if (norm.isEmpty()) return out;
  // "Description 2", "VWZ 11": a trailing number does not change the meaning.
  QString base = norm;
  {
    const qsizetype space = base.lastIndexOf(u' ');
    if (space > 0) {
      bool digits = true;
      for (qsizetype i = space + 1; i < base.size(); ++i) digits = digits && base[i].isDigit();
      if (digits) base.truncate(space);
    }
  }
  const QString spaceless = QString(base).remove(u' ');
  const QStringList words = base.split(u' ');
  bool negative = false;
  for (const QString& w : words) negative = negative || NegativeWords().contains(w);
  // Every cell of the rows tried as a header is matched against hundreds of
  // synonyms, so their other forms are made once, not per cell.
  struct TSynonymWord {
    QString Word;
    QString Spaceless;
    QString Padded;  // between spaces, to find it as whole words
  };
  static const QList<std::pair<const TSynonyms*, QList<TSynonymWord>>> lists = [] {
    QList<std::pair<const TSynonyms*, QList<TSynonymWord>>> l;
    for (const auto& s : kSynonyms) {
      QList<TSynonymWord> forms;
      for (const QString& w : SplitWords(s.words)) forms.append({w, QString(w).remove(u' '), u' ' + w + u' '});
      l.append({&s, forms});
    }
    return l;
  }();
  const QString padded = u' ' + base + u' ';
  for (const auto& [syn, list] : lists) {
    int best = 0;
    for (const TSynonymWord& w : list) {
      int score = 0;
      if (base == w.Word || spaceless == w.Spaceless) {
        score = 3 + syn->bonus;
      } else if (!negative && w.Word.size() >= 3) {
        if (padded.startsWith(w.Padded))
          score = 2 + syn->bonus;
        else if (padded.contains(w.Padded))
          score = 1 + syn->bonus;
      }
      best = std::max(best, score);
    }
    if (best > 0) out.append({syn->role, best});
  }
  std::stable_sort(out.begin(), out.end(), [](const THeaderMatch& a, const THeaderMatch& b) {
    return a.score > b.score;
  });
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dates

namespace {

struct TMonthNames {
  int month;
  const char* names;
};
// Full month names (and the abbreviations that are not their prefixes) in
// the languages above, normalized; any prefix of three letters or more that
// belongs to one month only is taken too.
const TMonthNames kMonths[] = {
    {1, "january|januar|janvier|enero|gennaio|januari|janeiro|styczen|stycznia|leden|ledna|jan|janner|"
        "januarie|sausis|sausio|janv|ene|gen"},
    {2, "february|februar|fevrier|febrero|febbraio|februari|fevereiro|luty|lutego|unor|unora|feb|fevr|"
        "vasaris|vasario|fev"},
    {3, "march|marz|maerz|mars|marzo|maart|marco|marzec|marca|brezen|brezna|marts|marcius|kovas|kovo|mrt|mar"},
    {4, "april|avril|abril|aprile|kwiecien|kwietnia|duben|dubna|aprilis|balandis|balandzio|apr|avr|abr"},
    {5, "may|mai|mayo|maggio|mei|maio|maj|maja|kveten|kvetna|majus|geguze|geguzes"},
    {6, "june|juni|juin|junio|giugno|junho|czerwiec|czerwca|cerven|cervna|junius|birzelis|birzelio|jun|giu"},
    {7, "july|juli|juillet|julio|luglio|julho|lipiec|lipca|cervenec|cervence|julius|liepa|liepos|jul|juil|lug"},
    {8, "august|aout|agosto|augustus|sierpien|sierpnia|srpen|srpna|augusti|augusztus|rugpjutis|rugpjucio|aug|"
        "ago|sie"},
    {9, "september|septembre|septiembre|setiembre|settembre|setembro|wrzesien|wrzesnia|zari|szeptember|"
        "rugsejis|rugsejo|sep|sept|set|wrz"},
    {10, "october|oktober|octobre|octubre|ottobre|outubro|pazdziernik|pazdziernika|rijen|rijna|spalis|spalio|"
         "oct|okt|ott|out|paz"},
    {11, "november|novembre|noviembre|novembro|listopad|listopada|listopadu|lapkritis|lapkricio|nov|lis"},
    {12, "december|dezember|decembre|diciembre|dicembre|dezembro|grudzien|grudnia|prosinec|prosince|desember|"
         "gruodis|gruodzio|dec|dez|dic|gru|des"},
};

const char* const kWeekdayWords =
    "monday|tuesday|wednesday|thursday|friday|saturday|sunday|montag|dienstag|mittwoch|donnerstag|freitag|"
    "samstag|sonntag|lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche|lunes|martes|miercoles|jueves|"
    "viernes|sabado|domingo|de|del|um|at|the|of";

int MonthFromWord(const QString& w) {
  static const QList<std::pair<int, QStringList>> names = [] {
    QList<std::pair<int, QStringList>> l;
    for (const auto& m : kMonths) l.append({m.month, QString::fromLatin1(m.names).split(u'|')});
    return l;
  }();
  int found = 0;
  for (const auto& [month, list] : names) {
    for (const QString& n : list) {
      if (w == n) return month;
    }
  }
  if (w.size() < 3) return 0;
  for (const auto& [month, list] : names) {
    for (const QString& n : list) {
      if (n.size() > 3 && (n.startsWith(w) || (w.startsWith(n) && n.size() >= 4))) {
        if (found && found != month) return 0;  // a prefix of two months
        found = month;
      }
    }
  }
  return found;
}

bool IsWeekdayOrFiller(const QString& w) {
  static const QSet<QString> set = [] {
    const QStringList l = QString::fromLatin1(kWeekdayWords).split(u'|');
    return QSet<QString>(l.begin(), l.end());
  }();
  if (set.contains(w)) return true;
  // Abbreviated weekdays, ordinal endings, T and Z of ISO stamps, AM/PM and
  // zone names are short.
  return w.size() <= 4;
}

struct TToken {
  QStringView text;
  bool digits;
};

int ToInt(QStringView s) {
  int v = 0;
  for (QChar c : s) v = v * 10 + (c.unicode() - u'0');
  return v;
}

int FullYear(QStringView s) {
  const int v = ToInt(s);
  if (s.size() == 4) return v;
  if (s.size() <= 2) return v < 70 ? 2000 + v : 1900 + v;
  return -1;
}

bool MakeDate(int y, int m, int d, TDateTime& out) {
  if (y < 1900 || y > 2200) return false;
  return DateTime::TryEncodeDate(y, m, d, out);
}

// The pieces of a date cell: up to three numbers and a month name, in order.
struct TDateParts {
  int count = 0;
  QStringView num[3];
  int month = 0;     // from a name
  int monthAt = -1;  // position among the pieces
  bool ok = false;
  bool compact = false;  // yyyymmdd
};

TDateParts SplitDateParts(QStringView cell) {
  TDateParts p;
  cell = cell.trimmed();
  if (cell.isEmpty() || cell.size() > 64) return p;
  // yyyymmdd, possibly followed by a time ("20091224120000[0:GMT]").
  qsizetype lead = 0;
  while (lead < cell.size() && cell[lead].isDigit()) ++lead;
  if (lead == 8 || (lead >= 12 && lead <= 17)) {
    p.compact = true;
    p.ok = true;
    p.num[0] = cell.mid(0, 4);
    p.num[1] = cell.mid(4, 2);
    p.num[2] = cell.mid(6, 2);
    p.count = 3;
    return p;
  }
  QList<TToken> tokens;
  for (qsizetype i = 0; i < cell.size();) {
    const QChar c = cell[i];
    qsizetype j = i;
    if (c.isDigit()) {
      while (j < cell.size() && cell[j].isDigit()) ++j;
      tokens.append({cell.mid(i, j - i), true});
    } else if (c.isLetter()) {
      while (j < cell.size() && cell[j].isLetter()) ++j;
      tokens.append({cell.mid(i, j - i), false});
    } else {
      static const QString kAllowed = QStringLiteral("/.-:, []'+()\t");
      if (!kAllowed.contains(c)) return p;
      j = i + 1;
    }
    i = j;
  }
  int pieces = 0;
  for (const TToken& t : tokens) {
    if (pieces == 3) break;
    if (t.digits) {
      if (t.text.size() > 4) return p;
      if (p.count < 3) p.num[p.count++] = t.text;
      ++pieces;
    } else {
      const QString w = NormalizeHeader(t.text.toString());
      const int m = p.month ? 0 : MonthFromWord(w);
      if (m) {
        p.month = m;
        p.monthAt = pieces;
        ++pieces;
      } else if (!IsWeekdayOrFiller(w)) {
        return p;
      }
    }
  }
  p.ok = p.month ? p.count == 2 : p.count == 3;
  return p;
}

// Which orders could read the parts: bit 0 D/M/Y, bit 1 M/D/Y, bit 2 Y/M/D.
int PossibleOrders(const TDateParts& p) {
  if (!p.ok) return 0;
  if (p.compact) return 4;
  if (p.month) return 7;  // any order reads a month name the same way
  if (p.num[0].size() == 4) return 4;
  if (p.num[2].size() == 3 || p.num[2].size() > 4) return 0;
  const int a = ToInt(p.num[0]), b = ToInt(p.num[1]);
  int bits = 0;
  if (a >= 1 && a <= 31 && b >= 1 && b <= 12) bits |= 1;
  if (a >= 1 && a <= 12 && b >= 1 && b <= 31) bits |= 2;
  return bits;
}

bool PartsToDate(const TDateParts& p, TDateOrder order, TDateTime& out) {
  if (!p.ok) return false;
  if (p.compact) return MakeDate(ToInt(p.num[0]), ToInt(p.num[1]), ToInt(p.num[2]), out);
  if (p.month) {
    // The number of four digits is the year; otherwise the first is the day
    // ("10-Nov-9", "Dec 31, 17", "31 décembre 2017").
    QStringView day = p.num[0], year = p.num[1];
    if (p.num[0].size() == 4 || (p.num[0].size() > 2 && p.num[1].size() <= 2)) std::swap(day, year);
    const int y = FullYear(year);
    return y > 0 && MakeDate(y, p.month, ToInt(day), out);
  }
  if (p.num[0].size() == 4 || order == TDateOrder::YMD) {
    const int y = FullYear(p.num[0]);
    return y > 0 && MakeDate(y, ToInt(p.num[1]), ToInt(p.num[2]), out);
  }
  const int y = FullYear(p.num[2]);
  if (y < 0) return false;
  if (order == TDateOrder::MDY) return MakeDate(y, ToInt(p.num[0]), ToInt(p.num[1]), out);
  return MakeDate(y, ToInt(p.num[1]), ToInt(p.num[0]), out);
}

}  // namespace

bool ParseDate(QStringView cell, TDateOrder order, TDateTime& date) {
  const TDateParts p = SplitDateParts(cell);
  if (order == TDateOrder::Auto) {
    const int bits = PossibleOrders(p);
    order = (bits & 1) ? TDateOrder::DMY : (bits & 2) ? TDateOrder::MDY : TDateOrder::YMD;
  }
  return PartsToDate(p, order, date);
}

// ---------------------------------------------------------------------------
// Amounts

namespace {

bool IsCurrencySymbol(QChar c) {
  return c.category() == QChar::Symbol_Currency;
}

bool IsGroupSpace(QChar c) {
  return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009) || c == u'\'' ||
         c == QChar(0x2019);
}

// The parts of an amount cell: the sign markers around the number and the
// number's own text from its first to its last digit.
struct TAmountParts {
  bool ok = false;
  int sign = 0;  // -1 or +1 when written, else 0
  QStringView number;
};

TAmountParts SplitAmount(QStringView cell) {
  TAmountParts p;
  cell = cell.trimmed();
  if (cell.isEmpty() || cell.size() > 64) return p;
  qsizetype first = -1, last = -1;
  for (qsizetype i = 0; i < cell.size(); ++i) {
    if (cell[i].isDigit()) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return p;
  // A leading decimal mark (".50") belongs to the number.
  if (first > 0 && (cell[first - 1] == u'.' || cell[first - 1] == u',')) --first;
  const QStringView head = cell.left(first);
  const QStringView tail = cell.mid(last + 1);
  p.number = cell.mid(first, last - first + 1);
  for (QChar c : p.number)
    if (!c.isDigit() && c != u'.' && c != u',' && !IsGroupSpace(c)) return p;
  int letters = 0;
  bool paren = false;
  const auto scan = [&](QStringView part, bool isTail) {
    QString word;
    const auto flush = [&]() -> bool {
      if (word.isEmpty()) return true;
      const QString upper = word.toUpper();
      if (isTail && (upper == u"CR" || upper == u"H")) p.sign = +1;
      else if (isTail && (upper == u"DR" || upper == u"S")) p.sign = -1;
      else if (word.size() != 3 && upper != u"KR" && upper != u"FT" && upper != u"ZL" && upper != u"KC" &&
               upper != u"LT" && upper != u"FR" && upper != u"SFR" && upper != u"RS")
        return false;  // text, not a currency code
      letters += static_cast<int>(word.size());
      word.clear();
      return true;
    };
    for (QChar c : part) {
      if (c.isLetter()) {
        word += c;
        continue;
      }
      if (!flush()) return false;
      if (c == u'-' || c == QChar(0x2212) || c == QChar(0x2013)) p.sign = -1;
      else if (c == u'+') p.sign = +1;
      else if (c == u'(' || c == u')') paren = true;
      else if (!IsCurrencySymbol(c) && !c.isSpace() && c != u'.' && c != u'*') return false;
    }
    return flush();
  };
  if (!scan(head, false) || !scan(tail, true) || letters > 4) return p;
  if (paren) p.sign = -1;
  p.ok = true;
  return p;
}

// What one number says of the decimal mark: '.' or ',', '?' when a single
// mark is followed by exactly three digits (a thousands group or three
// decimals), or null without a mark.
QChar MarkEvidence(QStringView number) {
  const qsizetype dot = number.lastIndexOf(u'.');
  const qsizetype comma = number.lastIndexOf(u',');
  if (dot >= 0 && comma >= 0) return dot > comma ? u'.' : u',';
  const QChar mark = dot >= 0 ? u'.' : comma >= 0 ? u',' : QChar();
  if (mark.isNull()) return QChar();
  if (number.count(mark) > 1) return mark == u'.' ? u',' : u'.';
  const qsizetype at = dot >= 0 ? dot : comma;
  qsizetype after = 0;
  for (qsizetype i = at + 1; i < number.size() && number[i].isDigit(); ++i) ++after;
  if (after == 3 && at > 0) {
    // A group after blanks or apostrophes is a decimal part: "11'373.940".
    for (QChar c : number.left(at))
      if (IsGroupSpace(c)) return mark;
    return u'?';
  }
  return mark;
}

bool NumberValue(QStringView number, QChar decimalMark, double& value) {
  const QChar group = decimalMark == u',' ? u'.' : u',';
  QString plain;
  plain.reserve(number.size());
  bool seenDecimal = false;
  bool grouped = false;
  int run = 0;  // digits since the last mark
  for (QChar c : number) {
    if (c.isDigit()) {
      plain += c;
      ++run;
    } else if (c == decimalMark) {
      if (seenDecimal || (grouped && run != 3)) return false;
      seenDecimal = true;
      plain += u'.';
      run = 0;
    } else if (c == group || IsGroupSpace(c)) {
      // Thousands groups hold three digits: "1.234.56" is no number.
      if (seenDecimal || (grouped && run != 3) || run == 0) return false;
      grouped = true;
      run = 0;
    } else {
      return false;
    }
  }
  if (grouped && !seenDecimal && run != 3) return false;
  bool ok = false;
  value = plain.toDouble(&ok);
  return ok;
}

}  // namespace

bool ParseAmount(QStringView cell, QChar decimalMark, double& value) {
  const TAmountParts p = SplitAmount(cell);
  if (!p.ok) return false;
  if (decimalMark.isNull()) {
    const QChar e = MarkEvidence(p.number);
    decimalMark = (e == u',') ? u',' : u'.';
  }
  if (!NumberValue(p.number, decimalMark, value)) return false;
  if (p.sign < 0) value = -value;
  return true;
}

// ---------------------------------------------------------------------------
// Detection

namespace {

const char* const kDebitWords = "debit|d|dr|af|s|soll|out|debet|debito|cargo|db|withdrawal|-|minus|uscita|ut|w";
const char* const kCreditWords = "credit|c|cr|bij|h|haben|in|kredit|credito|abono|k|deposit|+|plus|entrata|inn";

// -1 for a money-out word, +1 for money in, 0 for anything else.
int DirectionOf(const QString& cell) {
  static const QSet<QString> debit = [] {
    const QStringList l = QString::fromLatin1(kDebitWords).split(u'|');
    return QSet<QString>(l.begin(), l.end());
  }();
  static const QSet<QString> credit = [] {
    const QStringList l = QString::fromLatin1(kCreditWords).split(u'|');
    return QSet<QString>(l.begin(), l.end());
  }();
  if (cell.size() > 32) return 0;  // direction marks are short words
  const QString t = cell.trimmed();
  if (t == u"-") return -1;
  if (t == u"+") return +1;
  const QString w = NormalizeHeader(t);
  if (debit.contains(w)) return -1;
  if (credit.contains(w)) return +1;
  return 0;
}

// What one column holds, counted over the sampled data rows.
struct TColumnStats {
  int filled = 0;
  int dates = 0;
  int orders = 7;   // the date orders every date cell allows
  int ymd = 0, dmyOnly = 0, mdyOnly = 0;
  int amounts = 0;
  int signedAmounts = 0;  // with a written sign
  int fractions = 0;      // with a decimal mark
  int symbols = 0;        // with a currency sign or code
  int integers = 0;       // digits only
  int leadingZero = 0;
  int directions = 0;
  int codes = 0;  // three-letter upper-case words
  int masked = 0;  // masked card numbers
  int dotVotes = 0, commaVotes = 0;
  QSet<QString> distinct;  // up to a few
  bool IsDate() const { return filled > 0 && dates * 10 >= filled * 8; }
  bool IsAmount() const { return filled > 0 && amounts * 10 >= filled * 8 && !IsDate(); }
  // Money rather than numbers such as account or check numbers.
  bool IsMoney() const {
    return IsAmount() && (fractions + symbols + signedAmounts) * 2 >= amounts && leadingZero * 2 < filled;
  }
  bool IsDirection() const { return filled > 0 && directions == filled; }
  bool IsText() const { return filled > 0 && !IsDate() && amounts * 2 < filled && !IsDirection(); }
};

TColumnStats ColumnStats(const TTable& table, int first, int last, int column) {
  TColumnStats s;
  int sampled = 0;
  for (int r = first; r <= last && sampled < kSampleRows; ++r, ++sampled) {
    const QStringList& row = table.Rows[r];
    if (column >= row.size()) continue;
    const QString& cell = row[column];
    if (cell.isEmpty()) continue;
    ++s.filled;
    if (s.distinct.size() < 8) s.distinct.insert(cell);
    const TDateParts dp = SplitDateParts(cell);
    const int bits = PossibleOrders(dp);
    bool isDate = false;
    if (bits) {
      TDateTime d;
      const TDateOrder o = (bits & 1) ? TDateOrder::DMY : (bits & 2) ? TDateOrder::MDY : TDateOrder::YMD;
      isDate = PartsToDate(dp, o, d);
      // A bare number of eight digits is a date only when it reads as one.
    }
    if (isDate) {
      ++s.dates;
      s.orders &= bits;
      if (bits == 1) ++s.dmyOnly;
      if (bits == 2) ++s.mdyOnly;
      if (bits == 4) ++s.ymd;
    }
    const TAmountParts ap = SplitAmount(cell);
    if (ap.ok) {
      ++s.amounts;
      if (ap.sign) ++s.signedAmounts;
      bool onlyDigits = true;
      for (QChar c : ap.number) onlyDigits = onlyDigits && c.isDigit();
      if (onlyDigits && ap.number.size() == cell.size()) ++s.integers;
      if (onlyDigits && ap.number.size() > 1 && ap.number[0] == u'0') ++s.leadingZero;
      if (ap.number.size() != cell.size() && !onlyDigits) {
        // counted below
      }
      if (ap.number.size() < cell.trimmed().size() && ap.sign == 0) ++s.symbols;
      const QChar e = MarkEvidence(ap.number);
      if (!e.isNull()) ++s.fractions;
      if (e == u'.') ++s.dotVotes;
      if (e == u',') ++s.commaVotes;
    }
    if (DirectionOf(cell) != 0) ++s.directions;
    if (cell.size() == 3 && cell[0].isUpper() && cell[1].isUpper() && cell[2].isUpper()) ++s.codes;
    if ((cell.contains(QStringLiteral("****")) || cell.contains(QStringLiteral("XXXX"), Qt::CaseInsensitive)) &&
        cell.back().isDigit())
      ++s.masked;
  }
  return s;
}

int ModeWidth(const TTable& table) {
  QHash<int, int> counts;
  const int n = std::min<int>(static_cast<int>(table.Rows.size()), kSampleRows);
  for (int r = 0; r < n; ++r) counts[static_cast<int>(table.Rows[r].size())]++;
  int mode = 0, best = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > best || (it.value() == best && it.key() > mode)) {
      mode = it.key();
      best = it.value();
    }
  return mode;
}

// How strongly a row reads as a header: the number of cells that are known
// header names and are neither dates nor amounts.
int HeaderScore(const QStringList& row) {
  int hits = 0;
  for (const QString& cell : row) {
    if (cell.isEmpty()) continue;
    TDateTime d;
    double v;
    bool letters = false;
    for (QChar c : cell) letters = letters || c.isLetter();
    // A date or a bare number makes it a data row; "VWZ1" is a name.
    if (ParseDate(cell, TDateOrder::Auto, d) || (!letters && ParseAmount(cell, QChar(), v))) return 0;
    const QList<THeaderMatch> m = MatchHeader(NormalizeHeader(cell));
    if (!m.isEmpty() && m.first().score >= 2) ++hits;
  }
  return hits;
}

bool IsSingular(TRole r) { return r != TRole::Memo && r != TRole::None; }

// Whether a column's content allows the role its header names.
bool ContentFits(TRole role, const TColumnStats& s) {
  if (s.filled == 0) return true;  // a header without rows keeps its names
  switch (role) {
    // A named date column may hold a few unreadable dates: they are reported
    // row by row rather than costing the whole column.
    case TRole::Date:
    case TRole::ValueDate: return s.dates * 2 >= s.filled;
    case TRole::Amount:
    case TRole::Debit:
    case TRole::Credit:
    case TRole::Balance: return s.amounts * 10 >= s.filled * 8 && !s.IsDate();
    case TRole::Direction: return s.IsDirection();
    case TRole::Currency: return s.codes * 10 >= s.filled * 8;
    default: return true;
  }
}

// Counts how many neighbouring rows the balance column continues with the
// given amounts, in file order or the reverse.
int BalanceChain(const QList<double>& amounts, const QList<double>& balances, const QList<bool>& has, double sign) {
  int up = 0, down = 0;
  for (qsizetype i = 1; i < amounts.size(); ++i) {
    if (!has[i] || !has[i - 1]) continue;
    if (std::fabs(balances[i - 1] + sign * amounts[i] - balances[i]) < 0.005) ++up;
    if (std::fabs(balances[i] + sign * amounts[i - 1] - balances[i - 1]) < 0.005) ++down;
  }
  return std::max(up, down);
}

QChar ColumnMark(const TColumnStats& s, QChar fileMark) {
  if (s.dotVotes > s.commaVotes) return u'.';
  if (s.commaVotes > s.dotVotes) return u',';
  return fileMark;
}

}  // namespace

QList<TRole> MissingRoles(const TMapping& mapping) {
  QList<TRole> missing;
  if (!mapping.HasRole(TRole::Date) && !mapping.HasRole(TRole::ValueDate)) missing << TRole::Date;
  if (!mapping.HasRole(TRole::Amount) && !mapping.HasRole(TRole::Debit) && !mapping.HasRole(TRole::Credit))
    missing << TRole::Amount;
  return missing;
}

namespace {

// Per-column decisions the reader needs beside the roles.
struct TColumnPlan {
  QList<QChar> Marks;
  TDateOrder DateOrder = TDateOrder::DMY;
};

TColumnPlan PlanColumns(const TTable& table, const TMapping& m) {
  TColumnPlan plan;
  const int first = std::max(0, m.FirstRow);
  const int last = m.LastRow < 0 ? static_cast<int>(table.Rows.size()) - 1 : m.LastRow;
  // The decimal mark: the column's own evidence, else the file's, else the
  // habit of the separator (semicolons go with decimal commas).
  int dot = 0, comma = 0;
  QList<TColumnStats> stats;
  for (int c = 0; c < m.Roles.size(); ++c) {
    const TRole r = m.Roles[c];
    const bool money = r == TRole::Amount || r == TRole::Debit || r == TRole::Credit || r == TRole::Balance;
    stats.append(money ? ColumnStats(table, first, last, c) : TColumnStats());
    dot += stats.last().dotVotes;
    comma += stats.last().commaVotes;
  }
  const QChar fileMark = !m.DecimalMark.isNull() ? m.DecimalMark
                         : dot > comma           ? u'.'
                         : comma > dot           ? u','
                         : m.Separator == u';'   ? u','
                                                 : u'.';
  for (int c = 0; c < m.Roles.size(); ++c)
    plan.Marks.append(!m.DecimalMark.isNull() ? m.DecimalMark : ColumnMark(stats[c], fileMark));
  plan.DateOrder = m.DateOrder == TDateOrder::Auto ? TDateOrder::DMY : m.DateOrder;
  return plan;
}

}  // namespace

TMapping Detect(const TTable& table, const TMapping& hints) {
  TMapping m = hints;
  const int rows = static_cast<int>(table.Rows.size());
  if (m.Separator.isNull()) m.Separator = u',';
  // The header: the row among the first ones with the most known names.
  if (m.HeaderRow == TMapping::kDetect) {
    m.HeaderRow = TMapping::kNone;
    int best = 1;
    const int width = ModeWidth(table);
    for (int r = 0; r < std::min(rows, kHeaderScanRows); ++r) {
      const QStringList& row = table.Rows[r];
      if (row.size() * 2 < width && row.size() < 3) continue;
      const int score = HeaderScore(row);
      // One known name is enough in a narrow table.
      if (score > best || (score == 1 && best == 1 && m.HeaderRow < 0 && row.size() <= 3 && row.size() >= 2)) {
        best = std::max(best, score);
        m.HeaderRow = r;
        if (score > 1) best = score;
      }
    }
    if (m.HeaderRow >= 0 && HeaderScore(table.Rows[m.HeaderRow]) < 2 && table.Rows[m.HeaderRow].size() > 3)
      m.HeaderRow = TMapping::kNone;
  }
  // A header of names no list knows: a first row of words above rows that
  // hold dates or numbers in the same places.
  if (hints.HeaderRow == TMapping::kDetect && m.HeaderRow == TMapping::kNone && rows >= 2) {
    const auto kinds = [](const QStringList& row, bool& text, bool& data) {
      text = true;
      data = false;
      int filled = 0;
      for (const QString& cell : row) {
        if (cell.isEmpty()) continue;
        ++filled;
        TDateTime d;
        double v;
        if (ParseDate(cell, TDateOrder::Auto, d) || ParseAmount(cell, QChar(), v)) {
          data = true;
          text = false;
        }
      }
      text = text && filled >= 2;
    };
    bool text0 = false, data0 = false, text1 = false, data1 = false;
    kinds(table.Rows[0], text0, data0);
    kinds(table.Rows[1], text1, data1);
    if (text0 && data1 && table.Rows[0].size() >= table.Rows[1].size()) m.HeaderRow = 0;
  }
  if (m.HeaderRow >= rows) m.HeaderRow = TMapping::kNone;
  if (m.FirstRow == TMapping::kDetect) m.FirstRow = m.HeaderRow >= 0 ? m.HeaderRow + 1 : 0;
  if (m.LastRow == TMapping::kDetect) m.LastRow = rows - 1;
  // No data rows (a header alone, an empty file) leave last before first.
  const int first = std::max(0, m.FirstRow);
  const int last = std::min(rows - 1, m.LastRow);
  m.Header = m.HeaderRow >= 0 ? table.Rows[m.HeaderRow] : QStringList();

  const int columns = std::min(table.Columns, kMaxColumns);
  QList<TColumnStats> stats;
  for (int c = 0; c < columns; ++c) stats.append(rows ? ColumnStats(table, first, last, c) : TColumnStats());

  if (m.Roles.isEmpty()) {
    m.Roles = QList<TRole>(columns, TRole::None);
    QList<int> scores(columns, 0);
    // By header names, confirmed by content.
    if (m.HeaderRow >= 0) {
      for (int c = 0; c < columns && c < m.Header.size(); ++c) {
        for (const THeaderMatch& hm : MatchHeader(NormalizeHeader(m.Header[c]))) {
          if (ContentFits(hm.role, stats[c])) {
            m.Roles[c] = hm.role;
            scores[c] = hm.score;
            break;
          }
        }
      }
      // One column per singular role: the best-named, then the leftmost.
      for (int c = 0; c < columns; ++c) {
        const TRole r = m.Roles[c];
        if (!IsSingular(r)) continue;
        for (int o = 0; o < columns; ++o) {
          if (o == c || m.Roles[o] != r) continue;
          if (scores[o] > scores[c] || (scores[o] == scores[c] && o < c)) {
            m.Roles[c] = TRole::None;
            break;
          }
        }
      }
      // A well-named single amount beats a loosely named pair, and the other
      // way round.
      const auto scoreOf = [&](TRole r) {
        const qsizetype i = m.Roles.indexOf(r);
        return i < 0 ? 0 : scores[i];
      };
      const auto drop = [&](TRole r) {
        const qsizetype i = m.Roles.indexOf(r);
        if (i >= 0) m.Roles[i] = TRole::None;
      };
      if (m.HasRole(TRole::Amount) && (m.HasRole(TRole::Debit) || m.HasRole(TRole::Credit))) {
        const int pair = std::max(scoreOf(TRole::Debit), scoreOf(TRole::Credit));
        if (scoreOf(TRole::Amount) >= pair) {
          drop(TRole::Debit);
          drop(TRole::Credit);
        } else {
          drop(TRole::Amount);
        }
      }
    }
    // By content, for what the header did not name.
    const auto unassigned = [&](int c) { return m.Roles[c] == TRole::None && scores[c] == 0; };
    if (!m.HasRole(TRole::Date)) {
      for (int c = 0; c < columns; ++c) {
        if (!unassigned(c) || !stats[c].IsDate()) continue;
        if (!m.HasRole(TRole::Date) && !m.HasRole(TRole::ValueDate)) {
          m.Roles[c] = TRole::Date;
        } else if (!m.HasRole(TRole::ValueDate) && m.HeaderRow < 0) {
          m.Roles[c] = TRole::ValueDate;
        }
      }
    }
    if (!m.HasRole(TRole::Date) && m.HasRole(TRole::ValueDate)) m.Roles[m.Roles.indexOf(TRole::ValueDate)] = TRole::Date;
    const bool haveMoney = m.HasRole(TRole::Amount) || m.HasRole(TRole::Debit) || m.HasRole(TRole::Credit);
    if (!haveMoney) {
      QList<int> money;
      for (int c = 0; c < columns; ++c)
        if (unassigned(c) && stats[c].IsMoney() && (stats[c].distinct.size() > 1 || stats[c].filled < 3)) money.append(c);
      // Two columns of which each row fills one: money out and money in.
      int pairA = -1, pairB = -1;
      for (qsizetype i = 0; i < money.size() && pairA < 0; ++i) {
        for (qsizetype j = i + 1; j < money.size(); ++j) {
          int both = 0, one = 0, onlyA = 0, onlyB = 0;
          for (int r = first; r <= last && r - first < kSampleRows; ++r) {
            const QStringList& row = table.Rows[r];
            const bool a = money[i] < row.size() && !row[money[i]].isEmpty();
            const bool b = money[j] < row.size() && !row[money[j]].isEmpty();
            if (a && b) ++both;
            if (a != b) ++one;
            if (a && !b) ++onlyA;
            if (b && !a) ++onlyB;
          }
          if (onlyA > 0 && onlyB > 0 && both * 10 <= one) {
            pairA = money[i];
            pairB = money[j];
            break;
          }
        }
      }
      if (pairA >= 0) {
        // Money out first unless the signs say otherwise.
        const bool swap = stats[pairB].signedAmounts > 0 && stats[pairA].signedAmounts == 0;
        m.Roles[pairA] = swap ? TRole::Credit : TRole::Debit;
        m.Roles[pairB] = swap ? TRole::Debit : TRole::Credit;
        money.removeAll(pairA);
        money.removeAll(pairB);
        if (!money.isEmpty() && !m.HasRole(TRole::Balance) && stats[money.first()].filled * 10 >= stats[pairA].filled * 9)
          m.Roles[money.first()] = TRole::Balance;
      } else if (!money.isEmpty()) {
        // The amount comes before the balance in every layout seen; a
        // column of explicitly signed values is the amount whatever its place.
        int amount = money.first();
        for (int c : money)
          if (stats[c].signedAmounts > stats[amount].signedAmounts) amount = c;
        m.Roles[amount] = TRole::Amount;
        for (int c : money) {
          if (c != amount && !m.HasRole(TRole::Balance) && stats[c].filled >= stats[amount].filled) {
            m.Roles[c] = TRole::Balance;
            break;
          }
        }
      }
    }
    // Direction words beside an unsigned amount.
    if (!m.HasRole(TRole::Direction) && m.HasRole(TRole::Amount)) {
      for (int c = 0; c < columns; ++c) {
        if (unassigned(c) && stats[c].IsDirection() && stats[c].distinct.size() <= 4) {
          m.Roles[c] = TRole::Direction;
          break;
        }
      }
    }
    if (!m.HasRole(TRole::Currency)) {
      for (int c = 0; c < columns; ++c)
        if (unassigned(c) && stats[c].codes == stats[c].filled && stats[c].filled > 0 && stats[c].distinct.size() <= 3 &&
            m.HeaderRow < 0) {
          m.Roles[c] = TRole::Currency;
          break;
        }
    }
    // Without names: the first text column of varied values is the payee,
    // the next the memo.
    if (!m.HasRole(TRole::Payee) && !m.HasRole(TRole::Memo)) {
      bool payee = false;
      for (int c = 0; c < columns; ++c) {
        if (!unassigned(c) || !stats[c].IsText() || stats[c].distinct.size() < 2) continue;
        if (!payee) {
          m.Roles[c] = TRole::Payee;
          payee = true;
        } else {
          m.Roles[c] = TRole::Memo;
          break;
        }
      }
    }
  }
  m.Roles.resize(std::max<qsizetype>(m.Roles.size(), columns), TRole::None);

  // The day and month order, from the whole date columns.
  if (m.DateOrder == TDateOrder::Auto) {
    int dmy = 0, mdy = 0, ymd = 0, ambiguous = 0;
    for (int c = 0; c < m.Roles.size() && c < stats.size(); ++c) {
      if (m.Roles[c] != TRole::Date && m.Roles[c] != TRole::ValueDate) continue;
      dmy += stats[c].dmyOnly;
      mdy += stats[c].mdyOnly;
      ymd += stats[c].ymd;
      if ((stats[c].orders & 3) == 3) ++ambiguous;
    }
    if (dmy > mdy) m.DateOrder = TDateOrder::DMY;
    else if (mdy > dmy) m.DateOrder = TDateOrder::MDY;
    else if (ymd > 0 && ambiguous == 0) m.DateOrder = TDateOrder::YMD;
    else {
      // Every date reads both ways. Dollar amounts and US-dollar currency
      // columns come from month-first exports; elsewhere the day comes first.
      bool dollars = false;
      for (int r = first; r <= last && r - first < kSampleRows && !dollars; ++r) {
        for (int c = 0; c < table.Rows[r].size() && c < m.Roles.size(); ++c) {
          const QString& cell = table.Rows[r][c];
          const TRole role = m.Roles[c];
          if ((role == TRole::Currency && cell.compare(QStringLiteral("USD"), Qt::CaseInsensitive) == 0) ||
              ((role == TRole::Amount || role == TRole::Debit || role == TRole::Credit || role == TRole::Balance) &&
               cell.contains(u'$'))) {
            dollars = true;
            break;
          }
        }
      }
      m.DateOrder = dollars ? TDateOrder::MDY : TDateOrder::DMY;
    }
  }

  // Card exports list charges as positive amounts: a column of masked card
  // numbers or a card header beside one amount column without signs of its own.
  if (hints.Roles.isEmpty() && m.HasRole(TRole::Amount) && !m.HasRole(TRole::Direction)) {
    bool card = false;
    for (int c = 0; c < columns; ++c) {
      if (stats[c].masked * 2 > stats[c].filled && stats[c].filled > 0) card = true;
      if (c < m.Header.size()) {
        const QString h = NormalizeHeader(m.Header[c]);
        if (h.contains(QStringLiteral("card number")) || h.contains(QStringLiteral("card used")) ||
            h.contains(QStringLiteral("cardmember")) || h.contains(QStringLiteral("card member")) ||
            h.contains(QStringLiteral("kartennummer")))
          card = true;
      }
    }
    if (card) {
      const int a = static_cast<int>(m.Roles.indexOf(TRole::Amount));
      int positive = 0, negative = 0;
      for (int r = first; r <= last && r - first < kSampleRows; ++r) {
        double v = 0;
        if (a < table.Rows[r].size() && ParseAmount(table.Rows[r][a], QChar(), v)) (v < 0 ? negative : positive)++;
      }
      if (positive > negative) m.Negate = true;
    }
  }
  return m;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

QString FileNameWithoutFolder(const QString& fileName) { return QFileInfo(fileName).fileName(); }

struct TRowValues {
  bool ok = false;
  bool hasDate = false;
  bool hasAmount = false;
  TDateTime date = 0;
  double amount = 0;
  bool hasBalance = false;
  double balance = 0;
};

}  // namespace

TReadOutcome ReadTransactions(const TTable& table, const TMapping& m, const QString& fileName,
                              const QString& currency, const TImportItemCallback& ViewCallback,
                              const TLoadCallback& LoadCallback) {
  TReadOutcome out;
  const auto progress = [&](int mode, int value) { return !LoadCallback || LoadCallback(mode, value); };
  progress(0, 0);
  const int rows = static_cast<int>(table.Rows.size());
  const int first = std::max(0, m.FirstRow);
  const int last = std::min(rows - 1, m.LastRow < 0 ? rows - 1 : m.LastRow);
  const TColumnPlan plan = PlanColumns(table, m);
  const auto col = [&](TRole r) { return static_cast<int>(m.Roles.indexOf(r)); };
  int dateCol = col(TRole::Date);
  if (dateCol < 0) dateCol = col(TRole::ValueDate);
  const int valueCol = dateCol == col(TRole::ValueDate) ? -1 : col(TRole::ValueDate);
  const int amountCol = col(TRole::Amount), debitCol = col(TRole::Debit), creditCol = col(TRole::Credit);
  const int directionCol = col(TRole::Direction), balanceCol = col(TRole::Balance);
  const int payeeCol = col(TRole::Payee), checkCol = col(TRole::CheckNum), refCol = col(TRole::Reference);
  const int currencyCol = col(TRole::Currency), categoryCol = col(TRole::Category);
  QList<int> memoCols;
  for (int c = 0; c < m.Roles.size(); ++c)
    if (m.Roles[c] == TRole::Memo) memoCols.append(c);
  if (dateCol < 0 || (amountCol < 0 && debitCol < 0 && creditCol < 0)) {
    progress(2, 0);
    return out;
  }
  const auto cell = [&](const QStringList& row, int c) -> QStringView {
    return c >= 0 && c < row.size() ? QStringView(row[c]) : QStringView();
  };
  const auto amountOf = [&](const QStringList& row, int c, double& v) {
    const QStringView s = cell(row, c);
    return !s.isEmpty() && ParseAmount(s, plan.Marks.value(c), v);
  };

  // First every row's date and amount, so the balance can check the signs
  // before anything is handed over.
  QList<int> taken;
  QList<TRowValues> values;
  for (int r = first; r <= last; ++r) {
    const QStringList& row = table.Rows[r];
    if (m.HeaderRow >= 0 && r == m.HeaderRow) continue;
    TRowValues v;
    double a = 0, d = 0, c = 0;
    if (amountCol >= 0) {
      v.hasAmount = amountOf(row, amountCol, a);
      if (v.hasAmount && directionCol >= 0) {
        const int dir = DirectionOf(cell(row, directionCol).toString());
        const TAmountParts ap = SplitAmount(cell(row, amountCol));
        if (dir != 0 && ap.sign == 0) a = dir * std::fabs(a);
      }
      v.amount = a;
    } else {
      const bool hd = amountOf(row, debitCol, d);
      const bool hc = amountOf(row, creditCol, c);
      v.hasAmount = hd || hc;
      v.amount = (hc ? std::fabs(c) : 0) - (hd ? std::fabs(d) : 0);
    }
    v.hasBalance = amountOf(row, balanceCol, v.balance);
    const QStringView dateText = cell(row, dateCol);
    v.hasDate = ParseDate(dateText, plan.DateOrder, v.date);
    if (!v.hasAmount && !v.hasDate) continue;  // a blank, title or summary line
    if (!v.hasDate) {
      const int line = table.Lines.value(r);
      out.Issues << (dateText.isEmpty()
                         ? TMessage(TText::LoadLineNoDate, {QString::number(line)})
                         : TMessage(TText::LoadLineBadDate, {QString::number(line), dateText.toString()}));
      continue;
    }
    if (!v.hasAmount) {
      // A dated row without money is a note (opening balance, pending line);
      // it is said so rather than read as zero.
      out.Issues << TMessage(TText::LoadLineNoAmount, {QString::number(table.Lines.value(r))});
      continue;
    }
    v.ok = true;
    taken.append(r);
    values.append(v);
  }

  // The balance confirms the signs: where the reversed signs continue the
  // balance and the written ones do not, the file counts money out positive.
  double sign = m.Negate ? -1.0 : 1.0;
  if (balanceCol >= 0 && values.size() >= 2) {
    QList<double> amounts, balances;
    QList<bool> has;
    for (const TRowValues& v : values) {
      amounts.append(v.amount);
      balances.append(v.balance);
      has.append(v.hasBalance);
    }
    const int asIs = BalanceChain(amounts, balances, has, sign);
    const int flipped = BalanceChain(amounts, balances, has, -sign);
    if (flipped > asIs && flipped * 2 >= static_cast<int>(values.size() - 1)) sign = -sign;
  }

  auto* account = new TParsedAccount(FileNameWithoutFolder(fileName));
  QString accountCurrency = currency;
  if (currencyCol >= 0 && !taken.isEmpty()) {
    const QString c = cell(table.Rows[taken.first()], currencyCol).toString().trimmed().toUpper();
    if (c.size() == 3) accountCurrency = c;
  }
  account->SetCurrency(accountCurrency);
  account->SetAccountType(m.Negate ? AccountKind::CreditCard : AccountKind::Bank);
  for (qsizetype i = 0; i < taken.size(); ++i) {
    const QStringList& row = table.Rows[taken[i]];
    const TRowValues& v = values[i];
    auto* T = new TParsedTransaction(account);
    T->SetRawDate(cell(row, dateCol).toString());
    T->SetDate(v.date);
    TDateTime vd = 0;
    if (valueCol >= 0 && ParseDate(cell(row, valueCol), plan.DateOrder, vd)) T->SetSettleDate(vd);
    T->SetAmount(sign * v.amount + 0.0);
    if (payeeCol >= 0) T->SetPayee(cell(row, payeeCol).toString().simplified());
    QStringList memo;
    for (int c : memoCols) {
      const QString s = cell(row, c).toString().simplified();
      if (!s.isEmpty() && !memo.contains(s)) memo << s;
    }
    if (!memo.isEmpty()) T->SetMemo(memo.join(u' '));
    if (payeeCol < 0 && !memo.isEmpty()) T->SetPayee(memo.first());
    if (checkCol >= 0) {
      const QString check = cell(row, checkCol).toString().trimmed();
      if (!check.isEmpty() && check != u"0") T->SetCheckNum(check);
    }
    if (refCol >= 0) {
      const QString ref = cell(row, refCol).toString().trimmed();
      if (!ref.isEmpty()) T->SetReference(ref);
    }
    if (categoryCol >= 0) {
      const QString cat = cell(row, categoryCol).toString().trimmed();
      if (!cat.isEmpty()) T->SetRawCategory(cat);
    }
    if (v.hasBalance) T->SetBalance(v.balance);
    ++out.Transactions;
    if (ViewCallback) ViewCallback(T);
    if ((i & 1023) == 1023 && !progress(1, static_cast<int>(i + 1))) {
      out.Stopped = true;
      // The rows not handed over are the account's to free.
      break;
    }
  }
  if (!account->HasTransactions()) delete account;
  progress(1, out.Transactions);
  progress(2, out.Transactions);
  return out;
}

}  // namespace Tabular
