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

  void InitStorage(TStorage* AppStorage, TStorage* CompanyStorage);
  // "Quillon (3.0.9.0)".
  QString Caption() const;
};

// The single identity, created empty on first use.
TMyApp& MyApp();

// Fills the identity: the version from GetAppVersionString, the name, the web
// addresses (the update addresses carry the version), and the message-box
// caption. The program entry calls it before anything else reads them.
void InitMyApp();

// The maker's web site, and the product's page on it ("<site>/quillon/").
QString MakerWebSiteURL();
QString ProductWebPageURL();

// Forgets the identity; the next MyApp() is empty again. For tests.
void ResetMyApp();
