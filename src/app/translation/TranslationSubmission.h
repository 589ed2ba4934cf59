#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

class TMarvaneTranslator;

// A multipart/form-data body built in memory, parts in the order they were
// added. The boundary is random and changed whenever a part happens to
// contain it.
class TMultipartForm {
 public:
  TMultipartForm();

  void AddField(const QString& name, const QString& value);
  void AddFile(const QString& name, const QString& fileName, const QString& contentType,
               const QByteArray& content);

  const QByteArray& Boundary() const { return FBoundary; }
  // "multipart/form-data; boundary=...", for the request's Content-Type.
  QByteArray ContentType() const;
  QByteArray Body() const;

 private:
  struct TPart {
    QByteArray Headers;  // without the boundary line, ending with the blank line
    QByteArray Content;
  };
  void AddPart(TPart part);

  QList<TPart> FParts;
  QByteArray FBoundary;
};

// The media type for a file, by its extension; an unknown one gives the
// generic type for raw bytes.
QString ContentTypeForFile(const QString& fileName);

// The form a translation is submitted as: "type", "version", "language",
// then the file as "file".
TMultipartForm BuildTranslationForm(const QString& AppInternalName, const QString& AppVersion,
                                    const QString& aLanguage, const QString& fileName,
                                    const QByteArray& content);

// The page translations are posted to, below the product's web page.
QUrl TranslationSubmissionUrl(const QString& aUrlHome);

struct TSubmissionResult {
  bool Answered = false;   // the server answered with a success status
  bool Cancelled = false;  // the user stopped waiting
  QByteArray Answer;       // its body, cut at kMaxSubmissionAnswer bytes
  QString Error;           // why there is no answer
};

// How long a submission may take in all, answer included: a server that
// sends a byte now and then must not hold the user for good.
constexpr int kSubmissionDeadlineMs = 120000;
// How long it may wait for the next piece of the transfer.
constexpr int kSubmissionStallMs = 60000;

// Asked now and then while a submission waits; true stops it.
using TSubmissionCancelProc = std::function<bool()>;

// More of an answer than anyone reads in a message box; the rest is not
// even fetched.
constexpr qsizetype kMaxSubmissionAnswer = 64 * 1024;

// Posts the form and waits for the answer, letting the event loop run. Only
// HTTPS addresses are used: the certificate is checked as the process's TLS
// configuration says, and a redirect may not lead to a less safe address.
// timeoutMs bounds the wait between two pieces of the transfer, deadlineMs
// the whole of it. Without cancel the user's input waits meanwhile; with
// it, the caller shows something modal that lets the user stop, and cancel
// tells when the user did.
TSubmissionResult PostForm(const QUrl& url, const TMultipartForm& form, int timeoutMs = kSubmissionStallMs,
                           int deadlineMs = kSubmissionDeadlineMs, const TSubmissionCancelProc& cancel = {});

// The two messages a submission shows; the translation editor's section of
// the language file replaces the English texts.
struct TSubmissionTexts {
  QString ResponseHeading;  // "Received response:"
  QString SendFailed;       // names the support address
  // Applies one text of the editor's section; other keys are ignored.
  void Translate(quint16 iKey, const QString& value);
};
// The English texts.
TSubmissionTexts DefaultSubmissionTexts();
// The English texts with the current language's replacements applied.
TSubmissionTexts CurrentSubmissionTexts(TMarvaneTranslator& translator);

// Sends a language file as the translation form to aUrlHome +
// "lib/translate.php" and tells the user the outcome: the answer under the
// response heading, or the failure message; nothing when the user cancelled.
// True when the server answered.
bool SendLanguageFile(const QString& aLanguage, const QString& aFileName, const QString& AppInternalName,
                      const QString& AppVersion, const QString& aUrlHome, const TSubmissionTexts& texts,
                      const TSubmissionCancelProc& cancel = {}, int deadlineMs = kSubmissionDeadlineMs);
