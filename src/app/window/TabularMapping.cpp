/*
 * Lets the user correct how a delimited text file is read, and keeps the translated names of the
 * column roles. The dialog works in a loop: a control changes the mapping, the file's bytes are
 * read again under that mapping, and the mapping that comes back is written into the controls, the
 * preview grid and the status line. A flag mutes the controls while they are being filled, so that
 * the loop ends after one pass. The role captions are one list shared by the dialog and by the
 * table model, which shows a table with its roles in the column headers.
 */
#include "TabularMapping.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

using Tabular::TDateOrder;
using Tabular::TMapping;
using Tabular::TRole;

namespace {

// These limits apply to the preview grid only; the transaction count and the row settings work on
// the whole table.
constexpr int kPreviewRows = 40;
constexpr int kPreviewColumns = 200;

// A box index is an index into both this array and the names below it, so their order must match.
// Entry 0 is the null character and stands for "Auto Detect". A new entry also needs the literal
// bounds in ShowMappingInControls and ControlsChanged raised, and a key of its own between
// kFirstSeparatorKey and kFirstMarkKey.
const QChar kSeparators[] = {QChar(), u',', u';', u'\t', u'|'};
const char* const kSeparatorNames[] = {"", "Comma (,)", "Semicolon (;)", "Tab", "Pipe (|)"};
// Unlike the other lists, this one is matched by text: the chosen item's caption itself goes into
// the mapping, so these names must not be translated.
const char* const kEncodings[] = {"", "UTF-8", "UTF-16LE", "UTF-16BE", "windows-1250", "windows-1252", "windows-1257",
                                  "ISO-8859-1", "ISO-8859-2"};
const TDateOrder kOrders[] = {TDateOrder::Auto, TDateOrder::DMY, TDateOrder::MDY, TDateOrder::YMD};
const char* const kOrderNames[] = {"", "D/M/Y", "M/D/Y", "Y/M/D"};
const QChar kMarks[] = {QChar(), u'.', u','};
const char* const kMarkNames[] = {"", "Point (1,234.56)", "Comma (1.234,56)"};

// Keys of the translated texts: the role captions in role order, then the
// separators and decimal marks after "Auto Detect", then the role boxes'
// accessible name.
constexpr quint16 kFirstRoleKey = 33018;
// The role captions have room for 14 keys, 33018 to 33031, before this one. Translate derives item
// positions from the distances between these constants, so the blocks must stay adjacent and in
// this order.
constexpr quint16 kFirstSeparatorKey = 33032;
constexpr quint16 kFirstMarkKey = 33036;
constexpr quint16 kColumnKey = 33038;
constexpr int kRoleCount = static_cast<int>(TRole::Count);

// Fills itself with the built-in captions whenever it is found empty, so clearing the list is
// enough to go back to them. The reference lets callers overwrite single captions in place.
QStringList& RoleCaptions() {
  static QStringList captions;
  if (captions.isEmpty())
    for (int r = 0; r < kRoleCount; ++r) captions << Tabular::RoleCaption(static_cast<TRole>(r));
  return captions;
}

// A role caption's key sets it; false for any other key.
bool TranslateRoleCaption(quint16 key, const QString& value) {
  // An empty text counts as no translation and leaves the caption as it was. Key 33020, for
  // instance, sets the caption at index 2.
  if (key < kFirstRoleKey || key >= kFirstRoleKey + kRoleCount || value.isEmpty()) return false;
  RoleCaptions()[key - kFirstRoleKey] = value;
  return true;
}

}  // namespace

QString RoleCaptionText(TRole role) { return RoleCaptions().value(static_cast<int>(role)); }

void LoadTabularTexts() {
  // English first, so a language file without these keys shows no
  // captions of the language before it.
  RoleCaptions().clear();
  // With no section for this dialog the list just stays empty, and the next use fills it with the
  // built-in captions.
  if (const QStringList* lines = Translator().GetTranslateStrings(QStringLiteral("TfmTabularMapping"))) {
    for (const QString& line : *lines) {
      int key = 0;
      QString text;
      TMarvaneTranslator::SplitEntry(line, key, text);
      // The range is checked before the cast because a larger number would wrap: 98554 would
      // become 33018 and overwrite the first role's caption.
      if (key > 0 && key <= 0xFFFF) TranslateRoleCaption(static_cast<quint16>(key), text);
    }
  }
}

// ---------------------------------------------------------------------------

void TTabularTableModel::CaptionsChanged() {
  // The headers are composed from the shared captions at each request, so views only need to be
  // told to ask again. Without columns the last section would be -1, hence the test.
  if (FTable.Columns > 0) headerDataChanged(Qt::Horizontal, 0, FTable.Columns - 1);
}

// Rows, columns and header texts can all change at once, so views get a full reset instead of
// single change signals.
void TTabularTableModel::SetTable(const Tabular::TTable& table, const Tabular::TMapping& mapping) {
  beginResetModel();
  FTable = table;
  FMapping = mapping;
  endResetModel();
}

int TTabularTableModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows; Qt asks with a valid parent to find out, and must get 0.
  return parent.isValid() ? 0 : static_cast<int>(FTable.Rows.size());
}

int TTabularTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FTable.Columns;
}

QVariant TTabularTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FTable.Rows.size()) return {};
  // Rows may be shorter than the widest one; value() gives an empty text for a missing cell where
  // indexing would run past the end.
  if (role == Qt::DisplayRole) return FTable.Rows[index.row()].value(index.column());
  if (role == Qt::FontRole && index.row() == FMapping.HeaderRow) {
    QFont f;
    f.setBold(true);
    return f;
  }
  return {};
}

QVariant TTabularTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Shows the line number stored for the row, or the row's position counted from 1 when none is
  // stored.
  if (orientation == Qt::Vertical) return FTable.Lines.value(section, section + 1);
  // A column beyond the end of Roles counts as having no role. The third column then reads "3",
  // and with a role it reads "3: " followed by the caption.
  const TRole r = FMapping.Roles.value(section, TRole::None);
  return r == TRole::None ? QString::number(section + 1)
                          : QStringLiteral("%1: %2").arg(section + 1).arg(RoleCaptionText(r));
}

// ---------------------------------------------------------------------------

TfmTabularMapping::~TfmTabularMapping() { Translator().RemoveForm(this); }

TfmTabularMapping::TfmTabularMapping(const QByteArray& bytes, const QString& fileName, const QString& profilesFolder,
                                     const TMapping& start, QWidget* parent)
    : QDialog(parent), FBytes(bytes), FFileName(fileName), FProfilesFolder(profilesFolder), FMapping(start) {
  setObjectName(QStringLiteral("fmTabularMapping"));
  setWindowTitle(QStringLiteral("Review Mapping"));
  // The order matters: the translation needs the widgets to write into, and the first reading
  // composes the status line and the role boxes from the translated texts.
  BuildControls();
  Translator().Translate(this);
  resize(900, 560);
  // Roles are detected only when the starting mapping brings none; roles handed in, along with
  // their sign and date order, are passed on as hints.
  Reread(FMapping.Roles.isEmpty());
}

void TfmTabularMapping::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* settings = new QHBoxLayout;
  auto* left = new QFormLayout;
  auto* right = new QFormLayout;
  // Each label is appended to FLabels as it is made, and Translate finds it by that position.
  // Adding or moving a label therefore means changing kLabelKeys in the same way.
  const auto label = [this](const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    FLabels.append(l);
    return l;
  };
  cbSeparator = new QComboBox(this);
  cbSeparator->setObjectName(QStringLiteral("cbSeparator"));
  // The empty name at the front of each list becomes "Auto Detect", which puts that choice at
  // index 0 in all four boxes.
  for (const char* n : kSeparatorNames) cbSeparator->addItem(*n ? QString::fromUtf8(n) : QStringLiteral("Auto Detect"));
  cbEncoding = new QComboBox(this);
  cbEncoding->setObjectName(QStringLiteral("cbEncoding"));
  for (const char* n : kEncodings) cbEncoding->addItem(*n ? QString::fromLatin1(n) : QStringLiteral("Auto Detect"));
  edHeaderRow = new QSpinBox(this);
  edHeaderRow->setObjectName(QStringLiteral("edHeaderRow"));
  edFirstRow = new QSpinBox(this);
  edFirstRow->setObjectName(QStringLiteral("edFirstRow"));
  edLastRow = new QSpinBox(this);
  edLastRow->setObjectName(QStringLiteral("edLastRow"));
  for (QSpinBox* s : {edHeaderRow, edFirstRow, edLastRow}) s->setRange(0, 100000000);
  // Zero means "none" or "to the end" in the other two row fields, but there is always a first
  // data row.
  edFirstRow->setMinimum(1);
  cbDateOrder = new QComboBox(this);
  cbDateOrder->setObjectName(QStringLiteral("cbDateOrder"));
  for (const char* n : kOrderNames) cbDateOrder->addItem(*n ? QString::fromLatin1(n) : QStringLiteral("Auto Detect"));
  cbDecimalMark = new QComboBox(this);
  cbDecimalMark->setObjectName(QStringLiteral("cbDecimalMark"));
  for (const char* n : kMarkNames) cbDecimalMark->addItem(*n ? QString::fromUtf8(n) : QStringLiteral("Auto Detect"));
  ckNegate = new QCheckBox(QStringLiteral("Money out is written positive (card statement)"), this);
  ckNegate->setObjectName(QStringLiteral("ckNegate"));

  cbSeparator->setAccessibleName(QStringLiteral("Separator"));
  cbEncoding->setAccessibleName(QStringLiteral("Encoding"));
  edHeaderRow->setAccessibleName(QStringLiteral("Header row"));
  edFirstRow->setAccessibleName(QStringLiteral("First data row"));
  edLastRow->setAccessibleName(QStringLiteral("Last data row"));
  cbDateOrder->setAccessibleName(QStringLiteral("Dates"));
  cbDecimalMark->setAccessibleName(QStringLiteral("Decimal mark"));
  left->addRow(label("Separator:"), cbSeparator);
  left->addRow(label("Encoding:"), cbEncoding);
  left->addRow(label("Header row (0: none):"), edHeaderRow);
  right->addRow(label("First data row:"), edFirstRow);
  right->addRow(label("Last data row (0: to the end):"), edLastRow);
  right->addRow(label("Dates:"), cbDateOrder);
  right->addRow(label("Decimal mark:"), cbDecimalMark);
  settings->addLayout(left);
  settings->addLayout(right);
  layout->addLayout(settings);
  layout->addWidget(ckNegate);

  grPreview = new QTableWidget(this);
  grPreview->setObjectName(QStringLiteral("grPreview"));
  grPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grPreview->setAccessibleName(QStringLiteral("Preview"));
  layout->addWidget(grPreview, 1);
  laStatus = new QLabel(this);
  laStatus->setObjectName(QStringLiteral("laStatus"));
  layout->addWidget(laStatus);

  auto* bottom = new QHBoxLayout;
  edProfileName = new QLineEdit(this);
  edProfileName->setObjectName(QStringLiteral("edProfileName"));
  edProfileName->setText(FMapping.ProfileName);
  edProfileName->setAccessibleName(QStringLiteral("Profile name"));
  btSaveProfile = new QPushButton(QStringLiteral("Save"), this);
  btSaveProfile->setObjectName(QStringLiteral("btSaveProfile"));
  btOK = new QPushButton(QStringLiteral("OK"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  bottom->addWidget(label("Profile name:"));
  bottom->addWidget(edProfileName, 1);
  bottom->addWidget(btSaveProfile);
  bottom->addStretch();
  bottom->addWidget(btOK);
  bottom->addWidget(btCancel);
  layout->addLayout(bottom);

  // Connected only after the boxes are filled, since adding the first item to a box already
  // changes its index. The argument tells whether the change can alter what the columns are:
  // separator, encoding and header row have the roles detected anew, the rest keep the roles the
  // user chose.
  connect(cbSeparator, &QComboBox::currentIndexChanged, this, [this] { ControlsChanged(true); });
  connect(cbEncoding, &QComboBox::currentIndexChanged, this, [this] { ControlsChanged(true); });
  connect(edHeaderRow, &QSpinBox::valueChanged, this, [this] { ControlsChanged(true); });
  connect(edFirstRow, &QSpinBox::valueChanged, this, [this] { ControlsChanged(false); });
  connect(edLastRow, &QSpinBox::valueChanged, this, [this] { ControlsChanged(false); });
  connect(cbDateOrder, &QComboBox::currentIndexChanged, this, [this] { ControlsChanged(false); });
  connect(cbDecimalMark, &QComboBox::currentIndexChanged, this, [this] { ControlsChanged(false); });
  connect(ckNegate, &QCheckBox::toggled, this, [this] { ControlsChanged(false); });
  connect(btSaveProfile, &QPushButton::clicked, this, &TfmTabularMapping::btSaveProfileClick);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmTabularMapping::Translate(quint16 iKey, const QString& value) {
  // In the order in which BuildControls creates the labels. 33009 is absent because it belongs to
  // the check box, which is not in FLabels.
  static const quint16 kLabelKeys[] = {33002, 33003, 33004, 33005, 33006, 33007, 33008, 33010};
  for (int i = 0; i < FLabels.size() && i < 8; ++i)
    if (kLabelKeys[i] == iKey) FLabels[i]->setText(value);
  switch (iKey) {
    case 33001: setWindowTitle(value); break;
    case 33009: ckNegate->setText(value); break;
    case 33011: btSaveProfile->setText(value); break;
    case 33012: btOK->setText(value); break;
    case 33013: btCancel->setText(value); break;
    case 33014: FStatusText = value; break;
    case 33015: FMissingText = value; break;
    case 33016: FSavedText = value; break;
    case 33017:
      // One text serves the first item of all four boxes.
      for (QComboBox* box : {cbSeparator, cbEncoding, cbDateOrder, cbDecimalMark}) box->setItemText(0, value);
      break;
    case kColumnKey: FColumnText = value; break;
    default:
      // The + 1 skips "Auto Detect": 33033 is 33032 + 1 and so names item 2, the semicolon.
      // Separators are tested first, then decimal marks, and what is left is tried as a role
      // caption.
      if (iKey >= kFirstSeparatorKey && iKey < kFirstMarkKey) cbSeparator->setItemText(iKey - kFirstSeparatorKey + 1, value);
      else if (iKey >= kFirstMarkKey && iKey < kColumnKey) cbDecimalMark->setItemText(iKey - kFirstMarkKey + 1, value);
      else TranslateRoleCaption(iKey, value);
      break;
  }
}

QComboBox* TfmTabularMapping::RoleBox(int column) const {
  // Row 0 of the grid holds the role boxes. Gives null where a cell has no box, so callers must
  // test the result.
  return qobject_cast<QComboBox*>(grPreview->cellWidget(0, column));
}

// Reads the kept bytes again with the current mapping as hints and takes over the mapping that
// results, so later edits start from what the reading settled on.
void TfmTabularMapping::Reread(bool redetectRoles) {
  TMapping hints = FMapping;
  // The sign and the date order go with the roles, because they describe the contents of columns
  // that may now be split differently. The decimal mark is kept.
  if (redetectRoles) {
    hints.Roles.clear();
    hints.Negate = false;
    hints.DateOrder = TDateOrder::Auto;
  }
  // The name plays no part in the reading; it is taken from the edit field again afterwards, so
  // text typed there survives.
  hints.ProfileName.clear();
  Tabular::TLoadOptions options;
  options.Mapping = hints;
  options.KeepTable = true;
  const Tabular::TLoadOutcome preview = Tabular::PreviewTabular(FBytes, FFileName, options);
  FTable = preview.Table;
  FMapping = preview.Mapping;
  FMapping.ProfileName = edProfileName ? edProfileName->text() : QString();
  // How many transactions this reading gives, read and thrown away.
  FCount = 0;
  if (preview.Recognised) {
    QList<TParsedTransaction*> got;
    Tabular::ReadTransactions(FTable, FMapping, FFileName, QString(), [&](TParsedTransaction* T) { got.append(T); },
                              TLoadCallback());
    FCount = static_cast<int>(got.size());
    // Deletes one account for the whole list, which relies on all the transactions belonging to
    // the first one's account and going away with it.
    if (!got.isEmpty()) delete got.first()->Account();
  }
  ShowMappingInControls();
}

void TfmTabularMapping::ShowMappingInControls() {
  // Setting a value below emits the same signals as a click. Without this flag each one would
  // start another reading from half-filled controls.
  FUpdating = true;
  // Set first, so that a separator outside the list shows as "Auto Detect".
  cbSeparator->setCurrentIndex(0);
  for (int i = 1; i < 5; ++i)
    if (kSeparators[i] == FMapping.Separator) cbSeparator->setCurrentIndex(i);
  // The match ignores case, so "utf-8" selects "UTF-8". An encoding that is not listed gives -1
  // and shows as "Auto Detect".
  const int enc = cbEncoding->findText(FMapping.Encoding, Qt::MatchFixedString);
  cbEncoding->setCurrentIndex(enc > 0 ? enc : 0);
  // The mapping counts rows from 0 and the fields count from 1: header row 2 shows as 3, and a
  // negative value, meaning no header, shows as 0.
  edHeaderRow->setValue(FMapping.HeaderRow >= 0 ? FMapping.HeaderRow + 1 : 0);
  edFirstRow->setValue(std::max(0, FMapping.FirstRow) + 1);
  // A last row that is also the table's end shows as 0, "to the end". In a table of 100 rows, 99
  // shows as 0 and 98 shows as 99.
  edLastRow->setValue(FMapping.LastRow >= 0 && FMapping.LastRow < FTable.Rows.size() - 1 ? FMapping.LastRow + 1 : 0);
  for (int i = 0; i < 4; ++i)
    if (kOrders[i] == FMapping.DateOrder) cbDateOrder->setCurrentIndex(i);
  cbDecimalMark->setCurrentIndex(FMapping.DecimalMark == u'.' ? 1 : FMapping.DecimalMark == u',' ? 2 : 0);
  ckNegate->setChecked(FMapping.Negate);

  const int columns = std::min(FTable.Columns, kPreviewColumns);
  const int rows = std::min<int>(static_cast<int>(FTable.Rows.size()), kPreviewRows);
  grPreview->clear();
  grPreview->setColumnCount(columns);
  // The extra row on top is for the role boxes, so row r of the table sits at r + 1 in the grid,
  // and the first row label is left blank.
  grPreview->setRowCount(rows + 1);
  QStringList lines{QString()};
  for (int r = 0; r < rows; ++r) lines << QString::number(FTable.Lines.value(r, r + 1));
  grPreview->setVerticalHeaderLabels(lines);
  for (int c = 0; c < columns; ++c) {
    auto* box = new QComboBox(grPreview);
    box->setObjectName(QStringLiteral("cbRole%1").arg(c + 1));
    box->setAccessibleName(QString(FColumnText).replace(QStringLiteral("%d"), QString::number(c + 1)));
    for (int r = 0; r < kRoleCount; ++r) box->addItem(RoleCaptionText(static_cast<TRole>(r)), r);
    // Items are added in role order, so the index equals the role's value; RoleChanged relies on
    // this when it casts back.
    box->setCurrentIndex(static_cast<int>(FMapping.Roles.value(c, TRole::None)));
    connect(box, &QComboBox::currentIndexChanged, this, &TfmTabularMapping::RoleChanged);
    grPreview->setCellWidget(0, c, box);
    for (int r = 0; r < rows; ++r) {
      auto* item = new QTableWidgetItem(FTable.Rows[r].value(c));
      if (r == FMapping.HeaderRow) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
      } else if (r < FMapping.FirstRow || (FMapping.LastRow >= 0 && r > FMapping.LastRow)) {
        // Rows outside the data range stay visible but grey, so the user can see what the first
        // and last row settings leave out.
        item->setForeground(Qt::gray);
      }
      grPreview->setItem(r + 1, c, item);
    }
  }
  grPreview->resizeColumnsToContents();
  // Named as the drop-downs name them, in the user's language.
  QStringList missing;
  for (TRole role : Tabular::MissingRoles(FMapping)) missing << RoleCaptionText(role);
  // replace() changes the string it is called on, so a copy is used and the template keeps its
  // placeholder for the next reading.
  QString status = QString(FStatusText).replace(QStringLiteral("%d"), QString::number(FCount));
  if (!missing.isEmpty()) status += u' ' + QString(FMissingText).replace(QStringLiteral("%s"), missing.join(u", "));
  laStatus->setText(status);
  // The dialog can be accepted only once every required role has a column.
  btOK->setEnabled(missing.isEmpty());
  FUpdating = false;
}

// Takes all the controls over, not just the one that changed, turning the row numbers back into
// positions counted from 0.
void TfmTabularMapping::ControlsChanged(bool structural) {
  if (FUpdating) return;
  // A box without a selection reports -1; the clamp turns that into entry 0, "Auto Detect".
  FMapping.Separator = kSeparators[std::clamp(cbSeparator->currentIndex(), 0, 4)];
  FMapping.Encoding = cbEncoding->currentIndex() > 0 ? cbEncoding->currentText() : QString();
  const int header = edHeaderRow->value() - 1;
  const bool headerChanged = header != FMapping.HeaderRow;
  FMapping.HeaderRow = header >= 0 ? header : TMapping::kNone;
  // A first data row chosen for the old header may not fit the new one, so moving the header has
  // it detected again and the field's value is ignored.
  FMapping.FirstRow = headerChanged ? TMapping::kDetect : edFirstRow->value() - 1;
  // An entry of 20 becomes row 19, while 0 leaves the end of the data to detection.
  FMapping.LastRow = edLastRow->value() > 0 ? edLastRow->value() - 1 : TMapping::kDetect;
  FMapping.DateOrder = kOrders[std::clamp(cbDateOrder->currentIndex(), 0, 3)];
  FMapping.DecimalMark = kMarks[std::clamp(cbDecimalMark->currentIndex(), 0, 2)];
  FMapping.Negate = ckNegate->isChecked();
  if (structural && cbSeparator->currentIndex() == 0) FMapping.Separator = QChar();
  Reread(structural);
}

void TfmTabularMapping::RoleChanged() {
  if (FUpdating) return;
  // Collects the roles from all the boxes. Columns past the preview limit have no box, and their
  // roles stay as they are.
  for (int c = 0; c < grPreview->columnCount(); ++c) {
    if (QComboBox* box = RoleBox(c)) {
      // The list of roles may be shorter than the table is wide; it grows as needed, with the gap
      // filled by "no role".
      if (FMapping.Roles.size() <= c) FMapping.Roles.resize(c + 1, TRole::None);
      FMapping.Roles[c] = static_cast<TRole>(box->currentIndex());
    }
  }
  // Asking for detection here would discard the choice just made.
  Reread(false);
}

void TfmTabularMapping::btSaveProfileClick() {
  const QString name = edProfileName->text().trimmed();
  QString error;
  // Saved from a copy, so a failed save leaves the current mapping's name unchanged. The dialog
  // stays open either way, and the message stands until the next reading rewrites the status line.
  TMapping m = FMapping;
  m.ProfileName = name;
  if (Tabular::SaveProfile(FProfilesFolder, name, m, &error)) {
    FMapping.ProfileName = name;
    laStatus->setText(QString(FSavedText).replace(QStringLiteral("%s"), name));
  } else {
    laStatus->setText(error);
  }
}
