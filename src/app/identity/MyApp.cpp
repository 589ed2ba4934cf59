#include "MyApp.h"

#include <QUrl>
#include <memory>

#include "support/Settings.h"
#include "support/Utils.h"

namespace {

// The maker's web site and download server: the only place that names them.
const char* const kWebSite = "https://www.ledgerly.example";
const char* const kDownloadServer = "https://download.ledgerly.example";
const char* const kSupportAddress = "support@ledgerly.example";

const char* const kAppName = "Quillon";

std::unique_ptr<TMyApp>& Slot() {
  static std::unique_ptr<TMyApp> app;
  return app;
}

}  // namespace

void TMyApp::InitStorage(TStorage* AppStorage, TStorage* CompanyStorage) {
  FAppStorage = AppStorage;
  FCompanyStorage = CompanyStorage;
  if (!FAppStorage) return;
  const QString server = FAppStorage->ReadString(QStringLiteral("updateserver"), QString());
  SetUpdateServer(server.trimmed().isEmpty() ? DefaultUpdateServer() : server);
}

void TMyApp::SetUpdateServer(const QString& server) {
  QString base = server.trimmed();
  while (base.endsWith(u'/')) base.chop(1);
  // The origin tag in the version is free text from a file; encoded, it
  // cannot end the query or start a fragment.
  const QString versionQuery =
      QStringLiteral("?version=") + QString::fromLatin1(QUrl::toPercentEncoding(Version));
  // A server given without https stays as given: the updater refuses it and
  // says why, rather than the program quietly using another server.
  VersionURL = base + QStringLiteral("/quillon.inf") + versionQuery;
  DownloadURL = base + QStringLiteral("/quillon.zip") + versionQuery;
}

QString DefaultUpdateServer() { return QString::fromLatin1(kDownloadServer); }

QString TMyApp::Caption() const { return Name + QStringLiteral(" (") + Version + u')'; }

TMyApp& MyApp() {
  if (!Slot()) Slot() = std::make_unique<TMyApp>();
  return *Slot();
}

void InitMyApp() {
  TMyApp& app = MyApp();
  app.Version = GetAppVersionString();
  app.Name = QString::fromLatin1(kAppName);
  const QString webSite = QString::fromLatin1(kWebSite);
  app.SetUpdateServer(DefaultUpdateServer());
  app.DownloadWebURL = webSite + QStringLiteral("/quillon/download");
  app.SetupFileName = QStringLiteral("Quillon.zip");
  app.ManualURL = webSite + QStringLiteral("/quillon/help");
  app.HomeURL = webSite + QStringLiteral("/quillon/");
  app.SupportURL = QStringLiteral("mailto:") + QString::fromLatin1(kSupportAddress);
  SetMessageCaption(app.Name);
}

QString MakerWebSiteURL() { return QString::fromLatin1(kWebSite); }

QString ProductWebPageURL() { return QString::fromLatin1(kWebSite) + QStringLiteral("/quillon/"); }

void ResetMyApp() { Slot().reset(); }
