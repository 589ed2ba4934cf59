#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks for, decided before any window exists.
struct TCommandLine {
  enum class TMode { Window, Quiet, Inspect, Help, Version, UsageError };
  TMode Mode = TMode::Window;

  QStringList Arguments;  // the positional arguments, in order
  QString Output;         // from --output; the positional form is found later
  // "setup TARGET": a freshly downloaded program installs itself over TARGET.
  bool SetupRequested = false;
  QString SetupTarget;
  // The setup run could not install or restart the program: it goes on as an
  // ordinary start and takes nothing from its command line.
  bool SetupFailed = false;

  // One-run overrides of the stored conversion settings.
  std::optional<QString> AccountType;
  std::optional<QString> AccountNumber;
  std::optional<QString> BankID;
  std::optional<QString> BranchID;
  std::optional<QString> Currency;
  std::optional<double> Balance;
  std::optional<QString> IntuBID;
  std::optional<QString> Encoding;
  bool DeterministicReference = false;
  bool NoPayeeMemoDuplicate = false;
  QString PayeeMapFile;
  // The mapping profile for tabular files (--csv-profile, or a leading
  // argument naming a saved profile).
  QString CsvProfile;
  // Safe imports.
  bool SkipConverted = false;      // leave out rows the history knows
  bool NoReferenceRepair = false;  // write references exactly as read
  std::optional<double> Since;     // day numbers
  std::optional<double> Until;
  bool SplitAccounts = false;
  qint64 MaxSize = 0;              // bytes; 0: no limit

  QString Error;     // for UsageError
  QString HelpText;  // for Help and UsageError
};

// Exit codes of the quiet run and the inspect mode.
namespace ExitCode {
constexpr int Written = 0;
constexpr int NotWritten = 1;
constexpr int Usage = 2;
}  // namespace ExitCode

// arguments includes the program name first, as QCoreApplication gives it.
TCommandLine ParseCommandLine(const QStringList& arguments);
// The same from main's arguments, each in the locale's 8-bit encoding.
TCommandLine ParseCommandLine(int argc, char* argv[]);

QString CommandLineHelpText();

// Whether the positional arguments ask for a quiet conversion: at least two
// of them and the last one ending in ".qbo".
bool IsCommandLineQuiet(const QStringList& positional);

