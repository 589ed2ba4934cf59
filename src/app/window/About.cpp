#include "About.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QUrl>

#include "identity/MyApp.h"
#include "support/DateTime.h"
#include "support/Utils.h"
#include "ui_About.h"

// The window resources live in a static library, so the linker keeps them
// only when something asks for them by name.
static void InitWindowResources() { Q_INIT_RESOURCE(Window); }

namespace {

const char* const kMakerName = "Corvella";
const char* const kLinkTargetProperty = "linkTarget";

void SetUnderline(QWidget* widget, bool underline) {
  QFont font = widget->font();
  font.setUnderline(underline);
  widget->setFont(font);
}

}  // namespace

QString TfmAbout::GetCopyright(int FirstYear) {
  const int year = DateTime::CurrentYear();
  // A first year later than the clock's year also gives a single year, so a clock set wrong cannot
  // produce a reversed range such as "2008-2005".
  const QString years =
      FirstYear >= year ? QString::number(FirstYear) : QStringLiteral("%1-%2").arg(FirstYear).arg(year);
  return QStringLiteral("Copyright \u00A9 ") + years + u' ' + QString::fromLatin1(kMakerName);
}

TfmAbout::TfmAbout(const QString& ProductName, const QString& ProductVersion, const QString& ProductURL,
                   int FirstYear, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfmAbout>()) {
  ui->setupUi(this);
  // Must precede the icon below: a ":/" path is looked up when the pixmap is built, and resources
  // registered later would leave it empty.
  InitWindowResources();
  ui->laProductName->setText(ProductName);
  ui->laVersion->setText(ui->laVersion->text() + ProductVersion);
  ui->laCopyright->setText(GetCopyright(FirstYear));
  ui->Image1->setPixmap(QPixmap(QStringLiteral(":/icons/quillon-48.png")));

  // The version may carry a free-text origin tag: encoded, it stays inside
  // the query.
  ui->www->setText(ProductURL);
  ui->www->setAccessibleName(ProductURL);
  // A version "3.0 a&b" ends the address as "?version=3.0%20a%26b". ProductURL must have no query
  // of its own, since the "?" is added unconditionally.
  const QString target =
      ProductURL + QStringLiteral("?version=") + QString::fromLatin1(QUrl::toPercentEncoding(ProductVersion));
  ui->www->setProperty(kLinkTargetProperty, target);
  ui->www->setToolTip(target);
  ui->wwwMaker->setText(MakerWebSiteURL());
  ui->wwwMaker->setAccessibleName(MakerWebSiteURL());

  for (QWidget* link : {static_cast<QWidget*>(ui->www), static_cast<QWidget*>(ui->wwwMaker)}) {
    link->installEventFilter(this);
  }
  connect(ui->www, &QPushButton::clicked, this, [this] { wwwClick(ui->www); });
  connect(ui->wwwMaker, &QPushButton::clicked, this, [this] { wwwClick(ui->wwwMaker); });
  ui->laCopyright->installEventFilter(this);
  connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);

  layout()->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumSize(334, 190);
}

// Defined here because unique_ptr needs the complete Ui::TfmAbout to delete it, and the header
// only declares that type.
TfmAbout::~TfmAbout() = default;

void TfmAbout::ShowForm(const QString& ProductName, const QString& ProductVersion, const QString& ProductURL,
                        int FirstYear) {
  TfmAbout form(ProductName, ProductVersion, ProductURL, FirstYear, QApplication::activeWindow());
  form.exec();
}

QString TfmAbout::LinkTarget(const QWidget* link) {
  // An unset property reads as an empty string, which is how the maker link falls through to its
  // caption.
  const QString target = link->property(kLinkTargetProperty).toString();
  if (!target.isEmpty()) return target;
  const auto* button = qobject_cast<const QPushButton*>(link);
  return button ? button->text() : QString();
}

bool TfmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->laCopyright) {
    if (event->type() == QEvent::MouseButtonRelease) laCopyrightClick();
  } else if (watched == ui->www || watched == ui->wwwMaker) {
    // Links underline while the mouse is over them.
    if (event->type() == QEvent::Enter) SetUnderline(static_cast<QWidget*>(watched), true);
    if (event->type() == QEvent::Leave) SetUnderline(static_cast<QWidget*>(watched), false);
  }
  // Nothing is swallowed here, so the buttons still get the events their clicked signals depend
  // on.
  return QDialog::eventFilter(watched, event);
}

void TfmAbout::wwwClick(QWidget* link) { OpenDocument(LinkTarget(link)); }

void TfmAbout::laCopyrightClick() { OpenDocument(MakerWebSiteURL()); }
