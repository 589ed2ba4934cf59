#include "TranslationSubmission.h"

#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

#include "identity/MyApp.h"
#include "support/Translator.h"
#include "support/Utils.h"

namespace {

const char* const kSubmissionPage = "lib/translate.php";
const char* const kEditorSection = "TfmSelfTranslate";
constexpr quint16 kResponseHeadingKey = 32012;
constexpr quint16 kSendFailedKey = 32013;
// How soon a Cancel click stops a submission that receives nothing.
constexpr int kCancelPollMs = 100;

// A language file is a few hundred short lines; anything larger than the
// translator reads is not one and is not sent.
constexpr qint64 kMaxLanguageFileBytes = TMarvaneTranslator::kMaxLanguageFileBytes;

QByteArray RandomBoundary() {
  quint32 words[4];
  QRandomGenerator::global()->fillRange(words);
  return QByteArray("----QuillonFormBoundary") +
         QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

// Names and file names sit inside a quoted header value: a quote would end
// it and a line break would start a header of its own. Browsers write these
// three characters percent-encoded, and servers read them back that way.
QByteArray QuotedHeaderValue(const QString& value) {
  QByteArray bytes = value.toUtf8();
  bytes.replace("\r", "%0D");
  bytes.replace("\n", "%0A");
  bytes.replace("\"", "%22");
  return '"' + bytes + '"';
}

// The address that the failure message asks the user to write to.
QString SupportAddress() {
  const QString url = MyApp().SupportURL;
  const QUrl parsed(url);
  return parsed.scheme() == QStringLiteral("mailto") ? parsed.path() : url;
}

}  // namespace

TMultipartForm::TMultipartForm() : FBoundary(RandomBoundary()) {}

void TMultipartForm::AddPart(TPart part) {
  FParts.append(std::move(part));
  const auto containsBoundary = [this] {
    for (const TPart& p : std::as_const(FParts)) {
      if (p.Content.contains(FBoundary) || p.Headers.contains(FBoundary)) return true;
    }
    return false;
  };
  while (containsBoundary()) FBoundary = RandomBoundary();
}

void TMultipartForm::AddField(const QString& name, const QString& value) {
  AddPart(TPart{QByteArray("Content-Disposition: form-data; name=") + QuotedHeaderValue(name) + "\r\n\r\n",
                value.toUtf8()});
}

void TMultipartForm::AddFile(const QString& name, const QString& fileName, const QString& contentType,
                             const QByteArray& content) {
  QByteArray type = contentType.toLatin1();
  // The type comes from our own table, but a line break in it would still
  // end the header.
  type.replace('\r', "").replace('\n', "");
  AddPart(TPart{QByteArray("Content-Disposition: form-data; name=") + QuotedHeaderValue(name) +
                    "; filename=" + QuotedHeaderValue(fileName) + "\r\nContent-Type: " + type + "\r\n\r\n",
                content});
}

QByteArray TMultipartForm::ContentType() const { return "multipart/form-data; boundary=" + FBoundary; }

QByteArray TMultipartForm::Body() const {
  QByteArray body;
  for (const TPart& part : FParts) {
    body += "--" + FBoundary + "\r\n";
    body += part.Headers;
    body += part.Content;
    body += "\r\n";
  }
  body += "--" + FBoundary + "--\r\n";
  return body;
}

QString ContentTypeForFile(const QString& fileName) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
}

TMultipartForm BuildTranslationForm(const QString& AppInternalName, const QString& AppVersion,
                                    const QString& aLanguage, const QString& fileName,
                                    const QByteArray& content) {
  TMultipartForm form;
  form.AddField(QStringLiteral("type"), AppInternalName);
  form.AddField(QStringLiteral("version"), AppVersion);
  form.AddField(QStringLiteral("language"), aLanguage);
  form.AddFile(QStringLiteral("file"), QFileInfo(fileName).fileName(), ContentTypeForFile(fileName), content);
  return form;
}

QUrl TranslationSubmissionUrl(const QString& aUrlHome) {
  return QUrl(aUrlHome + QString::fromLatin1(kSubmissionPage));
}

TSubmissionResult PostForm(const QUrl& url, const TMultipartForm& form, int timeoutMs, int deadlineMs,
                           const TSubmissionCancelProc& cancel) {
  TSubmissionResult result;
  if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
    result.Error = QStringLiteral("Not an HTTPS address: %1").arg(url.toDisplayString());
    return result;
  }
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, form.ContentType());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(timeoutMs);
  const QByteArray body = form.Body();
  request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());

  QNetworkReply* reply = manager.post(request, body);
  QByteArray answer;
  bool cut = false;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    answer += reply->read(kMaxSubmissionAnswer - answer.size());
    if (answer.size() >= kMaxSubmissionAnswer && reply->bytesAvailable() > 0) {
      cut = true;
      reply->abort();
    }
  });
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The transfer time-out only notices silence; a server that keeps sending
  // a byte now and then is stopped by the deadline.
  bool late = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    late = true;
    reply->abort();
  });
  deadline.start(deadlineMs);
  QTimer poll;
  if (cancel) {
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (!result.Cancelled && cancel()) {
        result.Cancelled = true;
        reply->abort();
      }
    });
    poll.start(kCancelPollMs);
  }
  // Without a way to cancel, the request blocks: windows repaint, but
  // nothing the user does runs until the answer is in.
  if (!reply->isFinished())
    loop.exec(cancel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  deadline.stop();
  poll.stop();

  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (result.Cancelled) {
    result.Error = QStringLiteral("Sending was cancelled.");
  } else if (late) {
    result.Error = QStringLiteral("The server did not answer in time.");
  } else if (reply->error() == QNetworkReply::NoError || (cut && status >= 200 && status < 300)) {
    if (!cut) answer += reply->read(kMaxSubmissionAnswer - answer.size());
    result.Answered = true;
    result.Answer = answer;
  } else {
    result.Error = reply->errorString();
  }
  delete reply;
  return result;
}

void TSubmissionTexts::Translate(quint16 iKey, const QString& value) {
  switch (iKey) {
    case kResponseHeadingKey:
      ResponseHeading = value;
      break;
    case kSendFailedKey:
      SendFailed = value;
      break;
    default:
      break;
  }
}

TSubmissionTexts DefaultSubmissionTexts() {
  TSubmissionTexts texts;
  texts.ResponseHeading = QStringLiteral("Received response:");
  const QString address = SupportAddress();
  texts.SendFailed = address.isEmpty()
                         ? QStringLiteral("Unable to send the file.\nPlease send it to us by e-mail.")
                         : QStringLiteral("Unable to send the file.\nPlease send it by e-mail to %1").arg(address);
  return texts;
}

TSubmissionTexts CurrentSubmissionTexts(TMarvaneTranslator& translator) {
  TSubmissionTexts texts = DefaultSubmissionTexts();
  QStringList lines;
  if (const QStringList* section = translator.GetTranslateStrings(QString::fromLatin1(kEditorSection))) {
    lines = *section;
  }
  for (const QString& line : std::as_const(lines)) {
    int key = 0;
    QString text;
    TMarvaneTranslator::SplitEntry(line, key, text);
    texts.Translate(quint16(key), text);
  }
  return texts;
}

bool SendLanguageFile(const QString& aLanguage, const QString& aFileName, const QString& AppInternalName,
                      const QString& AppVersion, const QString& aUrlHome, const TSubmissionTexts& texts,
                      const TSubmissionCancelProc& cancel, int deadlineMs) {
  QFile file(aFileName);
  TSubmissionResult result;
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLanguageFileBytes) {
    result.Error = file.errorString();
  } else {
    const QByteArray content = file.read(kMaxLanguageFileBytes);
    file.close();
    result = PostForm(TranslationSubmissionUrl(aUrlHome),
                      BuildTranslationForm(AppInternalName, AppVersion, aLanguage, aFileName, content),
                      kSubmissionStallMs, deadlineMs, cancel);
  }
  // The user who stopped it knows; the saved file stays for another try.
  if (result.Cancelled) return false;
  if (!result.Answered) {
    // The user needs to find the file to attach it: its full path follows.
    ShowMessageBox(texts.SendFailed + QStringLiteral("\n\n") +
                       QDir::toNativeSeparators(QFileInfo(aFileName).absoluteFilePath()),
                   MB_OK | MB_ICONINFORMATION);
    return false;
  }
  ShowMessageBox(texts.ResponseHeading + u'\n' + QString::fromUtf8(result.Answer), MB_OK | MB_ICONINFORMATION);
  return true;
}
