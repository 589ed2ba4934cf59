#pragma once

#include <QString>

class TStorage;

// What the program says about itself: its name, version, window caption and
// web addresses. One instance, filled once at start-up by InitMyApp.
class TMyApp {
 public:
  TStorage* FAppStorage = nullptr;      // not owned
  TStorage* FCompanyStorage = nullptr;  // not owned
  QString Name;
  QString Version;
  QString Language;
  QString ManualURL;
  QString VersionURL;
  QString DownloadURL;
  QString DownloadWebURL;
  QString SupportURL;     // "mailto:" and the support address
  QString SetupFileName;
  QString HomeURL;        // the product's web page, ending with "/"

  // Keeps the stores and takes the download server from the per-application
  // store's "updateserver" (section "main"), so an organisation can point
  // the program at its own mirror.
  void InitStorage(TStorage* AppStorage, TStorage* CompanyStorage);
  // Builds the update addresses on server ("https://host[:port]"); the
  // paths and the version query stay.
  void SetUpdateServer(const QString& server);
  // "Quillon (3.0.9.0)".
  QString Caption() const;
};

// The single identity, created empty on first use.
TMyApp& MyApp();

// The download server the update addresses use unless the store names
// another.
QString DefaultUpdateServer();

// Fills the identity: the version from GetAppVersionString, the name, the web
// addresses (the update addresses carry the version), and the message-box
// caption. The program entry calls it before anything else reads them.
void InitMyApp();

// The maker's web site, and the product's page on it ("<site>/quillon/").
QString MakerWebSiteURL();
QString ProductWebPageURL();

// Forgets the identity; the next MyApp() is empty again. For tests.
void ResetMyApp();
