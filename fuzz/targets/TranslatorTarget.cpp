// The language-file parser on any file, and a translator applying such a
// file to windows that ask it things back while they are being translated.

#include <QDir>
#include <QFile>
#include <string>

#include "FuzzSupport.h"
#include "support/Translator.h"

namespace {

// A window of the given section that counts the texts it receives and, once
// per translation, asks the translator for another section in the middle of
// being translated, as a window that rebuilds a list might. (Once: every
// lookup reads the whole file again.)
class TFuzzWindow : public ITranslatable {
 public:
  TFuzzWindow(TMarvaneTranslator& translator, QString section) : FTranslator(translator), FSection(std::move(section)) {}

  void Translate(quint16 iKey, const QString& value) override {
    ++Texts;
    if (!FAsked && iKey % 7 == 3) {
      FAsked = true;
      FTranslator.GetTranslateStrings(value);
    }
  }
  QString GetTranslateSectionName() override { return FSection; }
  void PostTranslate() override {
    ++Finished;
    FAsked = false;
  }

  int Texts = 0;
  int Finished = 0;

 private:
  TMarvaneTranslator& FTranslator;
  QString FSection;
  bool FAsked = false;
};

}  // namespace

namespace FuzzTargets {

void Translator(const uint8_t* data, size_t size) {
  Fuzz::ResetProcessState();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  const QStringList lines = TMarvaneTranslator::DecodeLanguageFile(bytes);
  const std::vector<TTranslationSection> sections = TMarvaneTranslator::ParseSections(lines);
  // Every entry line lands in exactly one section; blank lines and headers
  // in none.
  qsizetype entries = 0;
  for (const QString& line : lines) {
    if (line.isEmpty() || TMarvaneTranslator::IsSectionHeader(line)) continue;
    ++entries;
    int key = -1;
    QString text;
    TMarvaneTranslator::SplitEntry(line, key, text);
  }
  qsizetype placed = 0;
  for (const TTranslationSection& section : sections) placed += section.Lines.size();
  Fuzz::Check(placed == entries, "language file: " + std::to_string(entries) + " entry lines, " +
                                     std::to_string(placed) + " placed in sections");

  // The same bytes as a user's language file.
  const QString folder = Fuzz::WorkFolder() + QStringLiteral("/lang/");
  QDir().mkpath(folder);
  {
    QFile file(folder + QStringLiteral("xx.lng"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fuzz::Fail("cannot write the language file");
    file.write(bytes);
  }
  TMarvaneTranslator translator(QStringLiteral("Quillon"));
  translator.AddFolder(folder);
  TFuzzWindow main(translator, QStringLiteral("TfmMain"));
  TFuzzWindow first(translator, sections.empty() ? QString() : sections.front().Name);
  translator.Translate(&main);
  translator.Translate(&first);
  translator.SetLanguage(QStringLiteral("xx"));
  const QStringList* expected = translator.GetTranslateStrings(first.GetTranslateSectionName());
  Fuzz::Check(expected != nullptr || sections.empty(), "language file: the first section is not found by its name");
  Fuzz::Check(main.Finished == 2 && first.Finished == 2, "language file: a window was not told the texts were applied");
  translator.RemoveForm(&main);
  translator.RemoveForm(&first);
}

}  // namespace FuzzTargets
