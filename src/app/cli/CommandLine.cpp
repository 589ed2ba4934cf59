#include "CommandLine.h"

#include <QCommandLineParser>
#include <QDate>
#include <cmath>
#include <optional>
#include <utility>

#include "identity/AppVersion.h"
#include "session/ConverterSession.h"
#include "session/OutputSplitter.h"

namespace {

QString Tr(const char* text) { return QString::fromUtf8(text); }

// The members serve twice: Configure adds them to the parser, and ParseCommandLine uses them to
// ask for the values. A new option needs a member here and an entry in Configure's list, or the
// parser rejects it as unknown.
struct TOptions {
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, Tr("Show this help and exit.")};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, Tr("Show the version and exit.")};
  // An option without a value name, such as this one, takes no value: --json=x is a parser error.
  // Those that name one, such as FILE or DATE, fail when nothing follows them.
  QCommandLineOption json{QStringLiteral("json"),
                          Tr("Load the files as the window would and print what they hold as JSON.")};
  QCommandLineOption window{QStringLiteral("window"),
                            Tr("Open the window with the files loaded, even when the last one ends in .qbo.")};
  QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                            Tr("Write the Web Connect file to FILE (another way to name the .qbo)."),
                            QStringLiteral("FILE")};
  QCommandLineOption accountType{QStringLiteral("account-type"),
                                 Tr("Account type for accounts of unknown kind (CHECKING, SAVINGS, "
                                    "CREDIT CARD, CREDITLINE, INVESTMENT, or any OFX type)."),
                                 QStringLiteral("TYPE")};
  QCommandLineOption accountNumber{QStringLiteral("account-number"),
                                   Tr("Account number for accounts that have none."), QStringLiteral("NUMBER")};
  QCommandLineOption bankId{QStringLiteral("bank-id"), Tr("Bank (routing) identifier."), QStringLiteral("ID")};
  QCommandLineOption branchId{QStringLiteral("branch-id"), Tr("Branch identifier."), QStringLiteral("ID")};
  QCommandLineOption currency{QStringLiteral("currency"), Tr("Statement currency code, such as USD or CAD."),
                              QStringLiteral("CODE")};
  QCommandLineOption balance{QStringLiteral("balance"),
                             Tr("Closing balance to write for every account (0 keeps each account's own)."),
                             QStringLiteral("AMOUNT")};
  QCommandLineOption intuBid{QStringLiteral("intu-bid"), Tr("The INTU.BID bank identifier to announce."),
                             QStringLiteral("ID")};
  QCommandLineOption encoding{QStringLiteral("encoding"),
                              Tr("Encoding of the file: Western, Unicode, Hebrew or Japanese."),
                              QStringLiteral("NAME")};
  QCommandLineOption deterministic{QStringLiteral("deterministic-reference"),
                                   Tr("Make each reference from date, amount, payee and check number.")};
  QCommandLineOption noDuplicate{QStringLiteral("no-payee-memo-duplicate"),
                                 Tr("Do not copy the payee into an empty memo.")};
  QCommandLineOption payeeMap{QStringLiteral("payee-map"),
                              Tr("Rewrite payees with the Key=Value lines of FILE instead of the stored mapping."),
                              QStringLiteral("FILE")};
  QCommandLineOption csvProfile{QStringLiteral("csv-profile"),
                                Tr("Read CSV and spreadsheet files with the saved mapping profile NAME."),
                                QStringLiteral("NAME")};
  QCommandLineOption skipConverted{QStringLiteral("skip-converted"),
                                   Tr("Leave out transactions already converted before (by the conversion "
                                      "history) and say how many.")};
  QCommandLineOption noRepair{QStringLiteral("no-reference-repair"),
                              Tr("Write every reference as the statement has it, even empty or reused ones.")};
  QCommandLineOption since{QStringLiteral("since"), Tr("Convert only transactions on or after DATE (YYYY-MM-DD)."),
                           QStringLiteral("DATE")};
  QCommandLineOption until{QStringLiteral("until"), Tr("Convert only transactions on or before DATE (YYYY-MM-DD)."),
                           QStringLiteral("DATE")};
  QCommandLineOption splitAccounts{QStringLiteral("split-accounts"),
                                   Tr("Write one file per account, named after the output and the account.")};
  QCommandLineOption maxSize{QStringLiteral("max-size"),
                             Tr("Cut the output by date into files of at most SIZE bytes, such as 350K "
                                "(K = 1,000 bytes) for QuickBooks Online."),
                             QStringLiteral("SIZE")};
};

// A calendar date as written on the command line, as a day number.
std::optional<double> ParseDay(const QString& text) {
  // A day the calendar lacks, such as 2026-02-30, gives an invalid date and is refused below.
  const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
  // No statement is dated outside these years; such a limit is a typing
  // mistake that would leave out everything, or nothing.
  if (!d.isValid() || d.year() < 1900 || d.year() > 2100) return std::nullopt;
  // Days are counted from 1899-12-30, so 1900-01-01 is 2 and 2026-01-31 is 46053. The result is a
  // whole number without a time of day.
  return static_cast<double>(QDate(1899, 12, 30).daysTo(d));
}

void Configure(QCommandLineParser& parser, const TOptions& o) {
  parser.setApplicationDescription(
      ProductName() +
      Tr(" converts bank, credit-card and brokerage statements (OFX, QFX, QBO, QIF) into a QuickBooks "
         "Web Connect file.\n\n"
         "Without an output file the window opens with the files loaded. With an output .qbo (the last "
         "argument, or --output) the files are converted without a window, using the settings kept by the "
         "window and the overrides given here.\n\n"
         "Exit codes: 0 the file was written, 1 it was not written (or, with --json, a file could not be "
         "read), 2 wrong usage."));
  // Makes -json mean --json. By default Qt would read it as the four short options j, s, o and n.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const QCommandLineOption* opt :
       {&o.help, &o.version, &o.json, &o.window, &o.output, &o.accountType, &o.accountNumber, &o.bankId,
        &o.branchId, &o.currency, &o.balance, &o.intuBid, &o.encoding, &o.deterministic, &o.noDuplicate, &o.payeeMap, &o.csvProfile,
        &o.skipConverted, &o.noRepair, &o.since, &o.until, &o.splitAccounts, &o.maxSize})
    parser.addOption(*opt);
  // This only feeds the help text. The parser accepts any number of positional arguments, so
  // ParseCommandLine checks by itself where at least one is needed.
  parser.addPositionalArgument(QStringLiteral("files"), Tr("Statement files to load, in order."),
                               QStringLiteral("[profile] file... [output.qbo]"));
}

// Letter case is ignored, so "OUT.QBO" counts as well.
bool EndsWithQbo(const QString& name) { return name.toLower().endsWith(QStringLiteral(".qbo")); }

}  // namespace

QString CommandLineHelpText() {
  QCommandLineParser parser;
  TOptions o;
  Configure(parser, o);
  // The help is made before any application object exists (so that it needs
  // no display), when Qt cannot know the program's name and writes a
  // stand-in for it.
  QString text = parser.helpText();
  // Once an application object exists the text holds its real name instead, and this replaces
  // nothing.
  text.replace(QStringLiteral("<executable_name>"), QStringLiteral("quillon"));
  return text;
}

bool IsCommandLineQuiet(const QStringList& positional) {
  return positional.size() >= 2 && EndsWithQbo(positional.last());
}

TCommandLine ParseCommandLine(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return ParseCommandLine(arguments);
}

TCommandLine ParseCommandLine(const QStringList& arguments) {
  TCommandLine cmd;
  QCommandLineParser parser;
  TOptions o;
  Configure(parser, o);
  // Returns a copy of cmd as filled so far. Overrides read before the fault stay set in it, so a
  // caller must look at Mode before using any other field.
  auto usage = [&cmd](const QString& error) {
    cmd.Mode = TCommandLine::TMode::UsageError;
    cmd.Error = error;
    cmd.HelpText = CommandLineHelpText();
    return cmd;
  };
  // Unlike process(), parse() neither prints nor exits, which leaves the reporting and the exit
  // code to the caller.
  if (!parser.parse(arguments)) return usage(parser.errorText());

  cmd.Arguments = parser.positionalArguments();
  // Help wins over version, and both come before the values are checked: --help with a bad
  // --balance still shows the help. An unknown option has already failed above.
  if (parser.isSet(o.help)) {
    cmd.Mode = TCommandLine::TMode::Help;
    cmd.HelpText = CommandLineHelpText();
    return cmd;
  }
  if (parser.isSet(o.version)) {
    cmd.Mode = TCommandLine::TMode::Version;
    return cmd;
  }

  // The updater starts the new program as "setup TARGET". Should installing
  // fail, the window opens and neither argument is read as a file.
  if (cmd.Arguments.size() == 2 && cmd.Arguments.first() == u"setup") {
    // Returning from here skips the option values and the test for an output name, so "setup
    // x.qbo" cannot become a quiet conversion.
    cmd.SetupRequested = true;
    cmd.SetupTarget = cmd.Arguments.at(1);
    cmd.Arguments.clear();
    cmd.Mode = TCommandLine::TMode::Window;
    return cmd;
  }

  // isSet tells an option left out from one given an empty value. The first leaves the optional
  // unset; --bank-id "" sets it to an empty text.
  if (parser.isSet(o.accountType)) cmd.AccountType = parser.value(o.accountType);
  if (parser.isSet(o.accountNumber)) cmd.AccountNumber = parser.value(o.accountNumber);
  if (parser.isSet(o.bankId)) cmd.BankID = parser.value(o.bankId);
  if (parser.isSet(o.branchId)) cmd.BranchID = parser.value(o.branchId);
  if (parser.isSet(o.currency)) cmd.Currency = parser.value(o.currency).trimmed().toUpper();
  if (parser.isSet(o.intuBid)) cmd.IntuBID = parser.value(o.intuBid);
  if (parser.isSet(o.balance)) {
    bool ok = false;
    const double v = parser.value(o.balance).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return usage(Tr("--balance needs a number such as 1234.56, not \"%1\".")
                                                   .arg(parser.value(o.balance)));
    cmd.Balance = v;
  }
  if (parser.isSet(o.encoding)) {
    const QString wanted = parser.value(o.encoding);
    QString found;
    // The list's own spelling is kept rather than the user's, so later code can compare the name
    // exactly. Apart from letter case the whole name must match.
    for (const QString& e : OutputEncodings())
      if (e.compare(wanted, Qt::CaseInsensitive) == 0) found = e;
    if (found.isEmpty())
      return usage(Tr("Unknown --encoding \"%1\"; use one of: %2.").arg(wanted, OutputEncodings().join(u", ")));
    cmd.Encoding = found;
  }
  // Pointers in the pairs let one body fill both limits and name the right option in its error.
  for (auto [option, target] : {std::pair{&o.since, &cmd.Since}, std::pair{&o.until, &cmd.Until}}) {
    if (!parser.isSet(*option)) continue;
    *target = ParseDay(parser.value(*option));
    // This tests whether the optional holds a day, not whether the day number is zero.
    if (!*target)
      return usage(Tr("--%1 needs a date between 1900-01-01 and 2100-12-31 such as 2026-01-31, not \"%2\".")
                       .arg(option->names().first(), parser.value(*option)));
  }
  // Equal limits are allowed and select a single day. Either limit may also stand alone.
  if (cmd.Since && cmd.Until && *cmd.Until < *cmd.Since)
    return usage(Tr("--until is before --since: no transaction could be converted."));
  if (parser.isSet(o.maxSize)) {
    // In MaxSize 0 means no limit, so a size that comes out as 0 must be refused here, or a
    // mistyped one would silently lift the limit.
    cmd.MaxSize = OutputSplitter::ParseSize(parser.value(o.maxSize));
    if (cmd.MaxSize <= 0)
      return usage(Tr("--max-size needs a size of at least 2K such as 350K (K = 1,000 bytes) or 2M, not \"%1\".")
                       .arg(parser.value(o.maxSize)));
  }
  // These flags cannot tell "not given" from "off": false only means that the command line did not
  // ask for it.
  cmd.SkipConverted = parser.isSet(o.skipConverted);
  cmd.NoReferenceRepair = parser.isSet(o.noRepair);
  cmd.SplitAccounts = parser.isSet(o.splitAccounts);
  cmd.DeterministicReference = parser.isSet(o.deterministic);
  cmd.NoPayeeMemoDuplicate = parser.isSet(o.noDuplicate);
  // Without isSet an option left out and one given an empty value look the same, so --output ""
  // counts as no output at all.
  cmd.PayeeMapFile = parser.value(o.payeeMap);
  cmd.CsvProfile = parser.value(o.csvProfile);
  cmd.Output = parser.value(o.output);

  // Statements the file manager opens are never an output: a QBO statement
  // chosen last beside another must not be overwritten by a quiet run.
  if (parser.isSet(o.window)) {
    if (parser.isSet(o.json) || !cmd.Output.isEmpty())
      return usage(Tr("--window cannot be used with --json or --output."));
    cmd.Mode = TCommandLine::TMode::Window;
    return cmd;
  }
  // Here a last argument ending in .qbo is one more file to read: "a.ofx b.qbo --json" reports on
  // both.
  if (parser.isSet(o.json)) {
    if (cmd.Arguments.isEmpty()) return usage(Tr("--json needs at least one file."));
    if (!cmd.Output.isEmpty()) return usage(Tr("--json and --output cannot be used together."));
    cmd.Mode = TCommandLine::TMode::Inspect;
    return cmd;
  }
  // One argument is enough, unlike in the positional form, because the output is named apart from
  // the inputs. Its ending is not checked here.
  if (!cmd.Output.isEmpty()) {
    if (cmd.Arguments.isEmpty()) return usage(Tr("--output needs at least one statement file to convert."));
    cmd.Mode = TCommandLine::TMode::Quiet;
    return cmd;
  }
  // "a.ofx b.ofx out.qbo" runs quietly, while "a.qbo b.ofx" or no argument at all opens the
  // window. In the quiet case Output stays empty and the name remains the last of Arguments.
  cmd.Mode = IsCommandLineQuiet(cmd.Arguments) ? TCommandLine::TMode::Quiet : TCommandLine::TMode::Window;
  return cmd;
}
