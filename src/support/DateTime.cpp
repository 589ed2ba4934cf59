#include "support/DateTime.h"

#include <QElapsedTimer>
#include <QTimeZone>
#include <cmath>
#include <limits>
#include <optional>

namespace DateTime {
namespace {

const qint64 kEpochJulianDay = QDate(1899, 12, 30).toJulianDay();

std::optional<TDateTime> gNow;
constexpr qint64 kMsecsPerDay = 86400000;
// The day number of 1 January 1970, where the system clock counts from.
constexpr qint64 kUnixEpochDay = 25569;

// The local zone's offset from UTC in seconds at a moment. Zones change
// their offset only at whole minutes, so an answer holds for the rest of its
// minute and is kept for it.
constexpr qint64 kNoMinute = std::numeric_limits<qint64>::min();
thread_local qint64 knownMinute = kNoMinute;
thread_local int knownOffset = 0;

int OffsetSecondsAt(qint64 msecs) {
  const qint64 minute = msecs >= 0 ? msecs / 60000 : (msecs - 59999) / 60000;
  if (minute != knownMinute) {
    knownOffset = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc();
    knownMinute = minute;
  }
  return knownOffset;
}

std::optional<int> gUtcOffset;
std::optional<uint32_t> gTick;

}  // namespace

bool IsLeapYear(int year) { return QDate::isLeapYear(year); }

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (!IsValidDate(year, month, day)) return false;
  result = static_cast<double>(QDate(year, month, day).toJulianDay() - kEpochJulianDay);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  result = ((hour * 3600000.0) + (minute * 60000.0) + (second * 1000.0) + msec) / kMsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d = 0;
  TryEncodeDate(year, month, day, d);
  return d;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime t = 0;
  TryEncodeTime(hour, minute, second, msec, t);
  return t;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  TDateTime d = 0, t = 0;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, minute, second, msec, t)) return 0;
  return d + t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) {
    year = month = day = 0;
    return;
  }
  const QDate date = QDate::fromJulianDay(kEpochJulianDay + static_cast<qint64>(std::trunc(value)));
  year = date.year();
  month = date.month();
  day = date.day();
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  if (!std::isfinite(value)) {
    hour = minute = second = msec = 0;
    return;
  }
  double frac = std::fabs(value - std::trunc(value));
  qint64 ms = std::llround(frac * kMsPerDay);
  if (ms >= 86400000) ms = 86399999;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime value) {
  // Day 0 (30 Dec 1899) was a Saturday.
  const qint64 days = static_cast<qint64>(std::floor(value));
  return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

QDate ToQDate(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return QDate(y, m, d);
}

QDateTime ToQDateTime(TDateTime value) {
  int h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  return QDateTime(ToQDate(value), QTime(h, n, s, ms));
}

TDateTime FromQDate(const QDate& date) {
  if (!date.isValid()) return 0;
  return static_cast<double>(date.toJulianDay() - kEpochJulianDay);
}

TDateTime FromQDateTime(const QDateTime& dateTime) {
  if (!dateTime.isValid()) return 0;
  const QTime t = dateTime.time();
  return FromQDate(dateTime.date()) + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

TDateTime Now() {
  if (gNow) return *gNow;
  // The local time from the clock and the zone's offset, which is looked up
  // once a minute: asking Qt for the local date and time each time costs a
  // zone look-up, and dates are made by the hundred thousand.
  const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
  const qint64 local = msecs + qint64(OffsetSecondsAt(msecs)) * 1000;
  qint64 days = local / kMsecsPerDay;
  qint64 msOfDay = local % kMsecsPerDay;
  if (msOfDay < 0) {
    msOfDay += kMsecsPerDay;
    --days;
  }
  return static_cast<double>(kUnixEpochDay + days) + static_cast<double>(msOfDay) / kMsPerDay;
}

TDateTime Today() { return std::trunc(Now()); }

int CurrentYear() {
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

void SetNow(TDateTime value) { gNow = value; }

int UtcOffsetMinutes() {
  if (gUtcOffset) return *gUtcOffset;
  return OffsetSecondsAt(QDateTime::currentMSecsSinceEpoch()) / 60;
}

void SetUtcOffsetMinutes(int minutes) { gUtcOffset = minutes; }

void ResetClock() {
  gNow.reset();
  gUtcOffset.reset();
  // The zone may have changed since it was last asked.
  knownMinute = kNoMinute;
}

uint32_t TickCount() {
  if (gTick) return *gTick;
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<uint32_t>(timer.elapsed());
}

void SetTickCount(uint32_t value) { gTick = value; }
void ResetTickCount() { gTick.reset(); }

}  // namespace DateTime
