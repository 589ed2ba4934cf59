#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <initializer_list>
#include <memory>
#include <vector>

#include "model/ParsedTransaction.h"
#include "readers/TabularReader.h"
#include "support/DateTime.h"
#include "support/Message.h"
#include "writers/OFXSink.h"

class TStorage;
class TConversionHistory;

// The values of the main window's conversion controls, with the window's
// built-in defaults. The window shows them; a quiet run reads them from the
// stored settings and the command line.
struct TSessionSettings {
  QString Encoding = QStringLiteral("Western");
  QString DefaultAccountType = QStringLiteral("CHECKING");
  QString DefaultBankID;
  QString DefaultAccountNumber = QStringLiteral("10000001");
  QString BranchNumber;
  QString DefaultCurrency = QStringLiteral("USD");
  QString INTUBID = QStringLiteral("3000");
  double Balance = 0;  // the end-balance box; never stored
  bool PayeeMemoDuplicate = true;
  bool DeterministicReference = false;
  bool OpenAfterSave = false;
  QStringList PayeeMapping;  // lines Key=Value
  // Safe imports.
  bool ReferenceRepair = true;  // distinct, stable references within an output
  bool SkipConverted = true;    // rows converted before start unchecked
  bool SplitAccounts = false;   // one file per source account
  qint64 MaxSize = 0;           // bytes per file; 0: no limit
  TDateTime Since = 0;          // only rows from this day on; 0: no limit; never stored
  TDateTime Until = 0;          // only rows up to this day; 0: no limit; never stored
  // Kept for the window; nothing in this edition reads them.
  bool NoBodyDetection = false;
  int CreditCardSwitch = 0;
  QString InputDateFormat = QStringLiteral("M/D/Y");
  QString LoadPath;
  QString SavePath;

  // Kept by the window only; a quiet run never writes settings.
  QStringList BankIDList;         // drop-down of the bank id box
  QStringList AccountNumberList;  // drop-down of the account number box
  QStringList INTUBIDList;        // drop-down of the INTU.BID box
  struct TPlacement {
    int Top = -1;
    int Left = -1;
    int Width = -1;  // -1: the designed size, centred
    int Height = -1;
    bool Maximized = false;
  } Placement;
  bool WindowKeys = false;  // whether WriteSettings writes the lists and the placement
};

// The encodings the window offers for the saved file.
QStringList OutputEncodings();
// The account types the window offers.
QStringList OutputAccountTypes();

// The main window without its widgets: the loaded transactions, the
// conversion settings, loading, grouping and saving. The window and the
// quiet command-line conversion drive this same object, so both load and
// convert identically.
class TConverterSession {
 public:
  TConverterSession();
  ~TConverterSession();
  TConverterSession(const TConverterSession&) = delete;
  TConverterSession& operator=(const TConverterSession&) = delete;

  // NotRecognised: a tabular file whose date or amount columns were not found.
  enum class TLoadStatus { Loaded, Skipped, Missing, Unreadable, NotRecognised };
  // A row found in the conversion history.
  struct TConvertedMark {
    QString OutputFile;
    QDateTime When;
  };
  // What the last Convert did.
  struct TConversionReport {
    QStringList Files;     // written, in order
    int Written = 0;       // transactions written, over all files
    int OutsideDates = 0;  // checked rows left out by the date limits
    bool NothingInDates = false;  // the limits left nothing, so nothing was written
    TMessages Issues;    // the pre-write check
    TMessages Repairs;   // reference repairs
    TMessages Warnings;  // the history, an oversized part
  };
  struct TLoadResult {
    TLoadStatus Status = TLoadStatus::Skipped;
    int Transactions = 0;  // delivered by the reader
    TMessage Error;        // why the file could not be read
    TMessages Issues;      // rows left out, one line each
    TMessages Notes;       // how a tabular file was read (profile, changed layout)
  };

  TSessionSettings Settings;
  // Whether a load keeps the text it read for the window's raw view. Runs
  // without a window leave it: for a large statement it takes a third of the
  // memory its transactions take.
  bool KeepRawText = true;
  // Whether the rows outlive the session: a run that ends the process right
  // after leaves them to the system (see EndRunProcess) rather than handing
  // back a hundred thousand rows one by one.
  bool KeepRowsAtDestruction = false;

  // The conversion history the session consults on load and fills after
  // each successful save; none (the default) leaves both out. Not owned.
  void AttachHistory(TConversionHistory* history) { FHistory = history; }
  TConversionHistory* History() const { return FHistory; }
  // Whether a successful save stores each written account's settings in the
  // history, and a load applies the stored ones. The window does; a quiet
  // run only applies them, so its one-run overrides are not remembered.
  bool RememberAccounts = false;
  // Applies the stored settings of the first loaded account that has any;
  // true when something was applied. changes receives one line per value
  // that differed from the current setting.
  bool ApplyAccountMemory(TMessages* changes = nullptr);
  // Stores the current settings for every source account among rows.
  void RememberAccountSettings(const QList<TParsedTransaction*>& rows);
  // Whether a load looks its rows up in the history. A quiet run that
  // converts everything has no use for the answer.
  bool MarkConverted = true;
  // Called now and then while Convert builds and writes a document, so a
  // window can keep painting through a large one.
  std::function<void()> WriteProgress;
  // Threads beside this one that make a large document's records; -1 lets
  // the machine's cores decide. Either way a document the window shows the
  // progress of, or a small one, is made on this thread alone.
  int RecordHelpers = -1;
  // Looks every row up in the history (after a load, and again once the
  // settings that name the output account are final); with SkipConverted
  // the rows found are unchecked. Answers how many were found.
  int MarkConvertedRows();
  // Of the rows a Convert would write now: how many were converted before,
  // by an earlier run (the history) or earlier in this one, and one file
  // they went into.
  struct TConvertedBefore {
    int Count = 0;
    QString Example;
  };
  TConvertedBefore ConvertedBefore();
  // The rows (indices) a Convert writes: checked and within the dates.
  std::vector<int> RowsToWrite(int* outsideDates = nullptr) const;
  const TConvertedMark* ConvertedMark(const TParsedTransaction* T) const;
  int ConvertedCount() const { return FConvertedCount; }
  // The history's warnings since the last call.
  TMessages TakeWarnings();
  const TConversionReport& LastConversion() const { return FReport; }

  // Country presets for the currency and INTU.BID boxes.
  void ApplyUSPreset();
  void ApplyCanadaPreset();
  // The preset the window applies at start-up for the user's country.
  void ApplyCountryPreset(const QString& country);

  // Restores and stores the settings the window keeps (section "main").
  void ReadSettings(TStorage& storage);
  void WriteSettings(TStorage& storage) const;

  static bool IsSupportedExtension(const QString& fileName);
  // Loads the file when it exists and its extension is one the window takes,
  // then rebuilds the row list. Loaded transactions accumulate.
  TLoadResult LoadFileIfSupported(const QString& fileName);
  TLoadResult LoadFile(const QString& fileName);

  // Numbers the rows 1..n in load order, checks every row and applies the
  // payee mapping, as the grid's rebuild does.
  void UpdateTransactionsView();
  // Applies the payee mapping to every row again.
  void RepopulateItems();
  // Frees every loaded transaction and empties the list.
  void ClearListView();

  // The rows in the order the grid shows them: load order until the user
  // sorts. Convert writes them in this order.
  const QList<TParsedTransaction*>& Transactions() const { return transactions; }
  int RowCount() const { return static_cast<int>(transactions.size()); }
  // Whether the rows are as the last rebuild left them: no row added and
  // none reordered since, so in load order, numbered 1..n.
  bool RowsAsBuilt() const { return FRowsAsBuilt; }
  // What one walk over rows as built finds, for the remembered settings
  // and the window's date limits alike (each walk is a cache miss per row
  // of a large statement): every account in the order of its first row,
  // and the earliest and latest date of the rows dated. Found by the
  // rebuild's walk; null when the rows are no longer as built.
  struct TBuiltRows {
    std::vector<const TParsedAccount*> Accounts;
    TDateTime FirstDate = 0;
    TDateTime LastDate = 0;
  };
  const TBuiltRows* BuiltRows() const;
  bool IsChecked(int row) const;
  void SetChecked(int row, bool checked);
  // Every row takes the same check state.
  void SetAllChecked(bool checked);
  int CheckedCount() const;
  // The decoded text of the last file read, as the readers saw it.
  const QString& RawText() const;

  // Tabular statements (CSV, spreadsheets). A profile name applies that
  // saved mapping to every tabular file loaded; a mapping (the dialog's)
  // applies itself. Without either, a saved profile whose header matches is
  // used, else the columns are detected. The folder is where profiles live.
  QString TabularProfilesFolder;
  QString TabularProfile;
  std::optional<Tabular::TMapping> TabularMapping;
  static bool IsTabularExtension(const QString& fileName);
  // The table and mapping of the last tabular file loaded (kept when
  // KeepRawText is set), for the Table View and the mapping dialog.
  const Tabular::TLoadOutcome& LastTabular() const { return FLastTabular; }
  // The issues of every load since the last call, each after its file.
  TMessages TakeLoadIssues() { return std::exchange(FLoadIssues, {}); }

  // Orders the rows by one grid column, stably: dates and amounts by value,
  // "Row #" back to load order, every other column by its text. The check
  // marks move with their rows.
  void SortRows(int column, bool ascending);
  // Negates one row's amount, moving it between deposit and withdrawal.
  void FlipSign(int row);
  // Swaps deposit and withdrawal of every row and negates its split parts;
  // a second call restores the signs as loaded.
  void ChangeAmountSign();

  // Told of the readers' progress (mode 0 start, 1 reading, 2 end); a false
  // answer stops the reader. The window shows a count and repaints here.
  std::function<bool(int mode, int progress)> OnProgress;
  // Only one reading report in ProgressStride is told (starts and ends
  // always are): a reader reports every tag, a million times for a large
  // statement, and most reports then need no call. ProgressCalls counts
  // the reports since the last told.
  int ProgressStride = 1;
  int ProgressCalls = 0;

  // The transactions of the checked rows, in row order (not owned).
  QList<TParsedTransaction*> PrepareTransactionList() const;

  // Hands the conversion settings to the writer, as the Convert command does.
  void ApplyWriterSettings() const;
  // Builds the whole Web Connect document from the checked rows.
  QStringList BuildOFXDocument() const;
  // Encodes the lines in the chosen encoding with CR LF line ends, after a
  // byte-order mark where the encoding has one.
  QByteArray EncodeDocument(const QStringList& lines) const;
  // Writes the document; false (with the reason in error) when it could not
  // be written, in which case an existing file is left as it was.
  bool SaveOFXFile(const QString& aFileName, TMessage* error = nullptr) const;
  // The Convert command without its dialog: hands the settings to the
  // writer and saves, with "." as decimal separator while writing. The
  // checked rows within the date limits are written, with repaired
  // references, into one file or (split by account and size) several; the
  // history learns of every file written. LastConversion tells the rest.
  bool Convert(const QString& aFileName, TMessage* error = nullptr);

  // The readers' callbacks.
  void AddTransactionCallback(TParsedTransaction* T);
  bool LoadingProgress(int mode, int progress);
  void ChangeDateFormat();

 private:
  // Called after each written transaction.
  using TRecordWritten = std::function<void()>;
  // Puts a transaction's record into the document in place of the writer
  // (which made it beforehand, on another thread).
  using TRecordPut = std::function<void(TParsedTransaction* T)>;
  // Puts what TRecordPut took and holds back into the document; called
  // before anything other than a record is written.
  using TRecordFlush = std::function<void()>;
  // The rows the document holds by statement group (banking, cards,
  // investments), each in the order the document holds them.
  enum TDocumentGroup : size_t { kBankingGroup, kCardGroup, kInvestmentGroup, kGroupCount };
  using TDocumentGroups = std::array<std::vector<TParsedTransaction*>, kGroupCount>;
  // splits (when given): whether any of them is a split transaction.
  TDocumentGroups DocumentGroups(bool* splits = nullptr) const;
  // The same for the rows mask marks (null: the checked rows).
  TDocumentGroups DocumentGroups(const std::vector<bool>* mask, bool* splits) const;
  // Groups worked out before the document is written, with their splits.
  struct TGroupsAhead {
    TDocumentGroups Groups;
    bool Splits = false;
  };
  // Appends one statement group; the investment group ends with the
  // securities list.
  void PrepareOFXAccountType(TOFXSink& OFXLines, const std::vector<TParsedTransaction*>& records, bool investment,
                             const TRecordWritten& written, const TRecordPut& put, const TRecordFlush& flush) const;
  void BuildOFXDocument(TOFXSink& out, const TDocumentGroups& groups, const TRecordWritten& written,
                        const TRecordPut& put = {}, const TRecordFlush& flush = {}) const;
  int DocumentCodePage() const;
  // Every row in the order it was loaded, whatever the grid's sort.
  QList<TParsedTransaction*> LoadOrder() const;
  // The reference plan of every loaded row (and, with a history, what the
  // history keeps of each), made anew only when something it was made of
  // changed since the last one; the settings of the writer must be applied.
  // keep: the plan is to serve later calls too (a lookup's, which a
  // conversion follows), so what it was made of is noted.
  struct TPlan;
  // entries: with a history, the plan takes what it keeps of each row
  // (false when the rows are recorded otherwise).
  TPlan& CurrentPlan(bool keep, bool entries = true);
  // Per row of transactions: its place in the plan's load order.
  std::vector<int> PlanPlaces(const TPlan& plan) const;
  // The file a Convert of this session wrote T into last, or null.
  const QString* WrittenInto(const TParsedTransaction* T) const;
  // Orders FWrittenRows by row, each row once with its last file.
  void SortWrittenRows() const;
  // Whether the document holds the row: marked in mask, or without one,
  // checked.
  bool IsWritten(qsizetype row, const std::vector<bool>* mask) const;
  QByteArray BuildDocumentBytes() const;
  // Makes the document and writes it to aFileName as it goes, as
  // TextFile::WriteAtomically would write the bytes BuildDocumentBytes gives.
  bool WriteDocument(const QString& aFileName, TMessage* error) const;
  // Each part: the rows (indices) of one file and its name, and its bytes
  // when they had to be made to plan the parts (Made).
  struct TPart {
    std::vector<int> Rows;
    QString FileName;
    QByteArray Bytes;
    bool Made = false;
  };
  // Runs work with the document narrowed to the given rows, each account's
  // dates narrowed to them when the output is cut by date.
  void ForPart(const std::vector<int>& rows, const std::function<void()>& work);
  // The document of the given rows, narrowed as ForPart narrows it.
  QByteArray BuildPart(const std::vector<int>& rows);
  // Writes the part's file, making its document now if planning did not.
  bool WritePart(const TPart& part, TMessage* error);
  std::vector<TPart> PlanParts(const QString& aFileName, const std::vector<int>& rows);
  // Encodes lines as EncodeDocument does, without the byte-order mark.
  void AppendEncodedLines(QByteArray& bytes, const QStringList& lines) const;

  QList<TParsedTransaction*> transactions;  // every loaded transaction, load order
  std::vector<bool> FChecked;               // one per row of transactions
  qsizetype FNumbered = 0;                  // rows numbered by the last rebuild
  TBuiltRows FBuiltRows;
  bool FRowsAsBuilt = true;
  // The last file read: its text, or until that is first asked for, the
  // bytes it is decoded from (in FRawCodePage), as most loads never show it.
  mutable QString FRawText;
  mutable QByteArray FRawBytes;
  mutable bool FRawPending = false;
  int FRawCodePage = 0;
  Tabular::TLoadOutcome FLastTabular;
  TMessages FLoadIssues;
  TLoadResult LoadTabularFile(const QString& fileName);
  void SetRawText(const QString& text);
  TConversionHistory* FHistory = nullptr;
  // The rows found in the history, each with its mark among FMarks (one
  // per earlier file): by row number (Row() - 1, as the last rebuild
  // numbered them), or for rows not numbered so, by address.
  std::vector<std::pair<const TParsedTransaction*, int>> FConverted;
  bool FConvertedByRow = true;
  int FConvertedCount = 0;
  std::vector<TConvertedMark> FMarks;
  // Rows written by a Convert of this session, each with the file it went
  // into (of FWrittenFiles), in the order written until a lookup sorts them.
  mutable std::vector<std::pair<const TParsedTransaction*, int>> FWrittenRows;
  mutable bool FWrittenSorted = true;
  QStringList FWrittenFiles;
  std::unique_ptr<TPlan> FPlan;
  TMessages FWarnings;
  TConversionReport FReport;
  // While converting: the rows of the file being written, in place of the
  // check marks.
  const std::vector<bool>* FWriteMask = nullptr;
  // While converting: the groups of the one file being written, made
  // already; WriteDocument takes them instead of making them again.
  mutable TGroupsAhead* FGroupsAhead = nullptr;
};
