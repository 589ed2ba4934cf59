#pragma once

#include <QString>
#include <QStringList>

// Tests a text against a comma-text keyword list after a fixed normalisation
// (punctuation and blanks dropped, upper case), so "Jan." equals JAN and
// "Payment Thank You" contains PAYMENTTHANK.
class TMatchHelper {
 public:
  TMatchHelper() = delete;

  static bool Match(const QString& s, const QString& MatchesAsString, bool HasToBeExact, bool HastoStartWith,
                    const QString& ExtraValue = QString());

  // Index of the longest entry of list that matches, -1 if none. Matching
  // entries are added to ExcludeList (unless dry) so a later call skips them.
  static int MatchList(const QStringList& list, const QString& MatchesAsString, bool HasToBeExact,
                       bool HastoStartWith, const QString& ExtraValue, QStringList* ExcludeList,
                       const QString& NegativeMatch, bool NegativeMatchStart, bool dry);

  // False when s, normalised, certainly neither starts with nor equals any
  // item of MatchesAsString; true when it might. Tells from the first few
  // characters, without making the normalised text, so that a caller
  // testing every transaction's payee against a list skips the
  // normalisation for the many payees that begin with another letter.
  static bool MightStartWithAny(const QString& s, const QString& MatchesAsString);

  // The subject normalisation on its own, for callers that test many lists.
  static QString NormalizeSubject(const QString& s);
  // Match for a subject that NormalizeSubject already normalised, for callers
  // that test one text several times.
  static bool MatchNormalized(const QString& subject, const QString& MatchesAsString, bool HasToBeExact,
                              bool HastoStartWith, const QString& ExtraValue = QString());
};
