#include "WindowMain.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "FiDir.h"
#include "MainWindow.h"
#include "identity/MyApp.h"
#include "SingleInstance.h"
#include "cli/WindowModule.h"
#include "recognize/DateHelper.h"
#include "support/LocaleInfo.h"
#include "support/Settings.h"
#include "support/Utils.h"

namespace {

// How often files handed over while the window is busy ask again.
constexpr int kHandedFilesRetryMs = 200;

int ShowBox(const QString& text, int flags, const QString& caption) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(caption.isEmpty() ? MessageCaption() : caption);
  // Messages carry file names and system texts, never markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  QList<std::pair<QMessageBox::StandardButton, int>> buttons;
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons all;
  for (const auto& b : buttons) all |= b.first;
  box.setStandardButtons(all);
  const int def = (flags & MB_DEFMASK) == MB_DEFBUTTON3 ? 2 : (flags & MB_DEFMASK) == MB_DEFBUTTON2 ? 1 : 0;
  if (def < buttons.size()) box.setDefaultButton(buttons.at(def).first);
  const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const auto& b : buttons)
    if (b.first == pressed) return b.second;
  // Closed without a button: the answer of Escape.
  return buttons.size() > 1 ? buttons.last().second : IDOK;
}

// Qt's file dialog keeps a list view of the folder beside its detail view.
// Its accessible table counts the model's columns as cells of a row the
// view does not show and then hands out no object for them, which breaks a
// screen reader walking the dialog. The window opens its file dialogs in the
// detail view, so the list view is hidden: exposing it as a plain list loses
// nothing.
QAccessibleInterface* FileDialogListViewAccessible(const QString&, QObject* object) {
  auto* view = qobject_cast<QListView*>(object);
  if (!view || view->objectName() != u"listView") return nullptr;
  for (QObject* p = view->parent(); p; p = p->parent())
    if (qobject_cast<QFileDialog*>(p)) return new QAccessibleWidget(view, QAccessible::List);
  return nullptr;
}

// Whether the window is in the middle of something the files must not cut
// into: a load, or any dialog (the save dialog among them, whose chosen
// name belongs to the rows it was opened for).
bool BusyForHandedFiles(const TfmMain& window) {
  return window.IsLoading() || QApplication::activeModalWidget() || QGuiApplication::modalWindow();
}

void DeliverHandedFiles(const QPointer<TfmMain>& window, const QStringList& files) {
  if (!window) return;
  // The files wait for the window to be free rather than being dropped.
  if (BusyForHandedFiles(*window)) {
    QTimer::singleShot(kHandedFilesRetryMs, window, [window, files] { DeliverHandedFiles(window, files); });
    return;
  }
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
  window->AddHandedFiles(files);
}

}  // namespace

void ReceiveHandedFiles(TSingleInstanceServer& server, TfmMain& window) {
  QObject::connect(&server, &TSingleInstanceServer::FilesRequested, &window,
                   [w = QPointer<TfmMain>(&window)](const QStringList& files) { DeliverHandedFiles(w, files); });
}

int RunWindow(int argc, char* argv[], const TCommandLine& cmd) {
  if (!WindowSystemAvailable()) return ReportNoWindowSystem();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillon"));
  QApplication::setOrganizationName(QStringLiteral("Corvella"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillon"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillon-256.png")));
  // The installed desktop entry's name, so the desktop ties the window to
  // the menu entry and its icon.
  QApplication::setDesktopFileName(QStringLiteral("example.ledgerly.Quillon"));

  // One window per user: when this user's window is open, it takes the files
  // and this run ends before it has shown anything.
  TSingleInstanceServer instance;
  if (ClaimSingleInstance(instance, FilesForHandOff(cmd.Arguments)) == TInstanceRole::HandedOff) return 0;

  InitLocaleInfoFromSystem();
  TDateHelper::InitFromLocale();
  InitMyApp();
  SetMessageBoxHandler(ShowBox);
  QAccessible::installFactory(FileDialogListViewAccessible);

  int result = 0;
  {
    TfmMain window(cmd.Arguments);
    ReceiveHandedFiles(instance, window);
    window.show();
    result = QApplication::exec();
  }
  // The lookup dialog outlives the window; widgets go before the application.
  TfmFiDir::FreeInstance();
  SetMessageBoxHandler({});
  FreeStorages();
  return result;
}
