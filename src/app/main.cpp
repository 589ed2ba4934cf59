#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "AppVersion.h"
#include "recognize/DateHelper.h"
#include "support/LocaleInfo.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
  QCoreApplication::setApplicationVersion(FileVersion());
  InitLocaleInfoFromSystem();
  TDateHelper::InitFromLocale();

  QCommandLineParser parser;
  parser.setApplicationDescription(ProductName() +
                                   QStringLiteral(": converts bank, credit-card and brokerage statements "
                                                  "(OFX, QFX, QBO, OFC, ASO, QIF) into QuickBooks Web Connect files."));
  parser.addHelpOption();
  const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                         QStringLiteral("Displays version information."));
  parser.addOption(versionOption);
  parser.process(app);

  if (parser.isSet(versionOption)) {
    std::printf("%s %s\n", qPrintable(ProductName()), qPrintable(FileVersion()));
    return 0;
  }
  parser.showHelp(0);
}
