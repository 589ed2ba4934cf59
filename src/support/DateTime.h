#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdint>

// Dates are day numbers: days since 30 December 1899, the fraction being the
// time of day; 0 means "no date". This is the representation statement
// readers, the grid and the writers share.
using TDateTime = double;

namespace DateTime {

constexpr double kMsPerDay = 86400000.0;

bool IsValidDate(int year, int month, int day);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Returns false (and leaves result alone) for an impossible date or time.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
// Invalid input gives 0.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

QDate ToQDate(TDateTime value);
QDateTime ToQDateTime(TDateTime value);  // local time, no zone conversion
TDateTime FromQDate(const QDate& date);
TDateTime FromQDateTime(const QDateTime& dateTime);

// The clock. Tests pin it with SetNow; ResetClock returns to the real one.
TDateTime Now();
TDateTime Today();  // Now() without its time of day
int CurrentYear();
void SetNow(TDateTime value);
// Offset of local time from UTC now, in minutes (east positive).
int UtcOffsetMinutes();
void SetUtcOffsetMinutes(int minutes);
void ResetClock();

// Milliseconds since an arbitrary start; wraps like a 32-bit counter.
uint32_t TickCount();
void SetTickCount(uint32_t value);  // pins the counter for tests
void ResetTickCount();

}  // namespace DateTime
