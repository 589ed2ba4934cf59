/*
 * Converts statement files to a .qbo file without a window and gives the session setup steps a run
 * of this kind needs. Settings build up in layers: the country preset, the stored settings, then
 * the command line, and after loading the account's remembered settings with the command line laid
 * over them once more. Statements are all loaded into one session before anything is written, so a
 * file that fails to load stops the run with no output. Messages go to the error stream, and the
 * exit code tells whether a file was written.
 */
#include "QuietRun.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "cli/LargeRunHeap.h"
#include "session/ConversionHistory.h"
#include "support/DateTime.h"
#include "support/Settings.h"
#include "support/TextFile.h"
#include "support/Translator.h"
#include "support/Utils.h"

namespace {

QString Tr(const char* text) { return QString::fromUtf8(text); }
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }
// Letter case does not matter, so "OUT.QBO" counts as well.
bool EndsWithQbo(const QString& name) { return name.toLower().endsWith(QStringLiteral(".qbo")); }

}  // namespace


// Opens the stores and brings a session to the state the window has after
// its creation: country preset, then the stored settings.
void PrepareSession(TConverterSession& session, bool markInstalled) {
  InitStorages(QStringLiteral("Quillon"));
  TStorage& app = AppStorage();
  // The mark is written once, as a whole day number, and later runs find it filled and leave it.
  // Callers that pass false leave the store without it.
  if (markInstalled && app.ReadString(QStringLiteral("installed"), QString()).isEmpty())
    app.WriteString(QStringLiteral("installed"),
                    QString::number(static_cast<qint64>(std::floor(DateTime::Today()))));
  SetTranslatorAppName(QStringLiteral("Quillon"));
  session.ApplyCountryPreset(Translator().GetDefaultCountry());
  session.ReadSettings(app);
}

// On failure the reason goes to err and mapping keeps what it held.
bool ReadPayeeMap(const QString& fileName, QStringList& mapping, QTextStream& err) {
  QStringList lines;
  TMessage error;
  if (TextFile::ReadLines(fileName, lines, &error) != TextFile::TReadResult::Ok) {
    err << Tr("Cannot read the payee mapping \"%1\": %2").arg(QDir::toNativeSeparators(fileName), error.English())
        << '\n';
    return false;
  }
  // Cleared only after a successful read: the file replaces the stored mapping instead of adding
  // to it. Blank lines are dropped, the others are kept untrimmed.
  mapping.clear();
  for (const QString& line : std::as_const(lines))
    if (!line.trimmed().isEmpty()) mapping << line;
  return true;
}

// Options that were not given leave the setting as it stands. The function only assigns, so it can
// be run again after other settings have been laid over s, as the quiet run does.
void ApplyOverrides(const TCommandLine& cmd, TSessionSettings& s) {
  if (cmd.AccountType) s.DefaultAccountType = *cmd.AccountType;
  if (cmd.AccountNumber) s.DefaultAccountNumber = *cmd.AccountNumber;
  if (cmd.BankID) s.DefaultBankID = *cmd.BankID;
  if (cmd.BranchID) s.BranchNumber = *cmd.BranchID;
  if (cmd.Currency) s.DefaultCurrency = *cmd.Currency;
  if (cmd.Balance) s.Balance = *cmd.Balance;
  if (cmd.IntuBID) s.INTUBID = *cmd.IntuBID;
  if (cmd.Encoding) s.Encoding = *cmd.Encoding;
  // Like the other plain flags that are tested here, this one works in one direction: its absence
  // keeps the stored choice.
  if (cmd.DeterministicReference) s.DeterministicReference = true;
  if (cmd.NoPayeeMemoDuplicate) s.PayeeMemoDuplicate = false;
  // The window's choices about rows and files do not steer a script: a run
  // skips, cuts and filters only when its own command line says so.
  s.SkipConverted = cmd.SkipConverted;
  s.SplitAccounts = cmd.SplitAccounts;
  s.MaxSize = cmd.MaxSize;
  // A date that was not given becomes 0, which also clears a stored one.
  s.Since = cmd.Since.value_or(0);
  s.Until = cmd.Until.value_or(0);
  if (cmd.NoReferenceRepair) s.ReferenceRepair = false;
}

QString ProfilesFolder() {
  return GetDataFolder(QStringLiteral("CSV Mappings"), CompanyStorage().StorageFolder());
}

// For "bank" this looks for bank.csvmap in the profiles folder. An empty name is refused first, as
// it would look for a file called just ".csvmap".
bool IsProfileArgument(const QString& arg) {
  if (arg.isEmpty()) return false;
  return QFileInfo::exists(QDir(ProfilesFolder()).filePath(arg + QStringLiteral(".csvmap")));
}

// Sets first to the index of the first statement. With a saved profile "bank", the arguments "bank
// a.csv out.qbo" give first = 1. PrepareSession has to run before this, since the profiles folder
// is found through the stores it opens.
bool PrepareTabular(TConverterSession& session, const TCommandLine& cmd, qsizetype& first, QTextStream& err) {
  session.TabularProfilesFolder = ProfilesFolder();
  first = 0;
  // A leading argument names a mapping profile when such a profile exists
  // (and is not itself a file to read).
  if (cmd.Arguments.size() > 1 && IsProfileArgument(cmd.Arguments.first()) &&
      !QFileInfo(cmd.Arguments.first()).isFile()) {
    session.TabularProfile = cmd.Arguments.first();
    first = 1;
  }
  // The option wins over a leading profile name, but that name stays consumed: first is still 1,
  // so it is not read as a statement.
  if (!cmd.CsvProfile.isEmpty()) {
    if (!IsProfileArgument(cmd.CsvProfile)) {
      err << Tr("No mapping profile \"%1\" in %2.").arg(cmd.CsvProfile, Native(ProfilesFolder())) << '\n';
      return false;
    }
    session.TabularProfile = cmd.CsvProfile;
  }
  return true;
}

// Leaves out result.Error, which the callers print in words that fit the status.
void ReportLoad(const QString& name, const TConverterSession::TLoadResult& result, QTextStream& err) {
  for (const TMessage& note : result.Notes) err << Native(name) << ": " << note.English() << '\n';
  for (const TMessage& issue : result.Issues) err << Native(name) << ": " << issue.English() << '\n';
}

int RunQuietConversion(const TCommandLine& cmd, QTextStream& err) {
  TConverterSession session;
  session.KeepRawText = false;
  session.KeepRowsAtDestruction = LeaveMemoryToProcessEnd();
  PrepareSession(session, true);
  ApplyOverrides(cmd, session.Settings);
  TConversionHistory history;
  session.AttachHistory(&history);
  session.MarkConverted = cmd.SkipConverted;
  if (!cmd.PayeeMapFile.isEmpty() && !ReadPayeeMap(cmd.PayeeMapFile, session.Settings.PayeeMapping, err))
    return ExitCode::Usage;

  qsizetype first = 0;
  // Inclusive; without arguments it is -1 and the loading loop does not run.
  qsizetype last = cmd.Arguments.size() - 1;
  if (!PrepareTabular(session, cmd, first, err)) return ExitCode::Usage;
  QString output = cmd.Output;
  // "a.csv out.qbo" gives output out.qbo and last = 0. The test first < last keeps at least one
  // statement, so a lone "a.qbo" is input. With --output, a trailing .qbo file is input too.
  if (output.isEmpty() && first < last && EndsWithQbo(cmd.Arguments.at(last))) {
    output = cmd.Arguments.at(last);
    --last;
  }
  if (output.isEmpty()) {
    err << Tr("No output file: name a .qbo file last, or use --output.") << '\n';
    return ExitCode::NotWritten;
  }

  // Rows are looked up once the settings that name their output account
  // are final: after every file, the account's remembered settings and
  // this run's own again.
  session.MarkConverted = false;
  int loaded = 0;
  bool missing = false;
  // The loop goes on after a failure, so one run reports every bad file.
  for (qsizetype i = first; i <= last; ++i) {
    const QString& name = cmd.Arguments.at(i);
    const auto result = session.LoadFileIfSupported(name);
    ReportLoad(name, result, err);
    switch (result.Status) {
      case TConverterSession::TLoadStatus::Loaded:
        loaded += result.Transactions;
        break;
      case TConverterSession::TLoadStatus::NotRecognised:
        // Never a file of zeroes: a statement that cannot be read stops the run.
        err << Tr("Cannot read \"%1\": %2").arg(Native(name), result.Error.English()) << '\n';
        missing = true;
        break;
      // A skipped file does not set missing, so the others are still converted.
      case TConverterSession::TLoadStatus::Skipped:
        err << Tr("Skipped \"%1\": only .ofx, .qfx, .qbo, .qif, .csv, .tsv, .txt and .xlsx files are read.")
                   .arg(Native(name))
            << '\n';
        break;
      case TConverterSession::TLoadStatus::Missing:
        err << Tr("Cannot find \"%1\": no such file.").arg(Native(name)) << '\n';
        missing = true;
        break;
      case TConverterSession::TLoadStatus::Unreadable:
        err << Tr("Cannot read \"%1\": %2.").arg(Native(name), result.Error.English()) << '\n';
        missing = true;
        break;
    }
  }
  // A statement left out would go unnoticed in a file that looks complete,
  // and one whose columns cannot be named must never become a file of zeroes.
  if (missing) {
    err << Tr("Nothing was written to %1.").arg(Native(output)) << '\n';
    return ExitCode::NotWritten;
  }
  // Only a notice: the conversion still goes ahead.
  if (loaded == 0) err << Tr("No transactions were loaded; the file will hold no statements.") << '\n';
  TMessages remembered;
  // Remembered settings may have replaced values given on the command line, so these are applied
  // again.
  if (session.ApplyAccountMemory(&remembered)) ApplyOverrides(cmd, session.Settings);
  for (const TMessage& line : std::as_const(remembered))
    err << Tr("Remembered setting applied: ") << line.English() << '\n';
  session.MarkConverted = cmd.SkipConverted;
  session.MarkConvertedRows();
  for (const TMessage& w : session.TakeWarnings()) err << w.English() << '\n';
  if (cmd.SkipConverted && session.ConvertedCount() > 0)
    err << Tr("%1 transaction(s) were converted before and are left out.").arg(session.ConvertedCount()) << '\n';

  TMessage error;
  const bool saved = session.Convert(output, &error);
  // Read before saved is tested, so repairs and issues are shown for a failed save too.
  const TConverterSession::TConversionReport& report = session.LastConversion();
  for (const TMessage& line : report.Repairs) err << Tr("Reference repaired: ") << line.English() << '\n';
  for (const TMessage& line : report.Issues) err << Tr("Check: ") << line.English() << '\n';
  for (const TMessage& line : report.Warnings) err << line.English() << '\n';
  if (report.OutsideDates > 0)
    err << Tr("%1 transaction(s) outside the dates asked for are left out.").arg(report.OutsideDates) << '\n';
  // Names the files when there are several or when the single one is not the path asked for.
  if (report.Files.size() > 1 || (report.Files.size() == 1 && report.Files.first() != output))
    for (const QString& file : report.Files) err << Tr("Written: ") << Native(file) << '\n';
  if (!saved) {
    if (report.NothingInDates)
      err << error.English() << '\n';
    else
      err << Tr("Cannot save to this file") << ": " << Native(output) << ": " << error.English() << '\n';
    return ExitCode::NotWritten;
  }
  return ExitCode::Written;
}
