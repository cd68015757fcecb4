/*
 * Turns seconds on the run's clock into text. split_clock is the base: it rounds to the decimals
 * to be printed and only then separates the day from the seconds, so the time of day and the day
 * beside it agree at midnight as long as both are asked for with the same decimals. day_text
 * chooses between a date and a count of days, and times_in_note joins time and day for a pair of
 * times. minutes_and_seconds does not split off days; its minutes run on from the first midnight.
 */
#include "output/clock_text.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "io/number_text.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit {
namespace {

// A plain_fixed text without trailing zeros (and without a bare point).
std::string trimmed(std::string text) {
  // Without a point the zeros belong to the number itself, so "10" stays as it is, while "45.250"
  // becomes "45.25" and "45.000" first "45." and then "45".
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string two_digits(double value) {
  std::string text = plain_fixed(value, 0);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

ClockTime split_clock(double seconds, int decimals) {
  const double rounded = rounded_to(seconds, decimals);
  ClockTime time;
  // floor, not a cast, so that a time before the first midnight gets a negative day and seconds
  // from 0 up: -10 s is day -1 and 86390 s.
  time.day = std::floor(rounded / seconds_per_day);
  // Division and product can differ in the last digit, which may put the rest just outside the
  // day; the clamp brings it back.
  time.seconds = std::clamp(rounded - time.day * seconds_per_day, 0.0, seconds_per_day);
  if (time.seconds >= seconds_per_day) {  // 86399.9999 rounded up
    time.day += 1;
    time.seconds = 0;
  }
  return time;
}

std::string time_of_day_text(double seconds, int decimals, bool trim) {
  const ClockTime time = split_clock(seconds, decimals);
  // The 1e-12 keeps a quotient a rounding error below a whole number from falling to the hour or
  // minute before.
  const double hours = std::floor(time.seconds / 3600 + 1e-12);
  const double minutes = std::floor((time.seconds - hours * 3600) / 60 + 1e-12);
  const double rest = std::max(time.seconds - hours * 3600 - minutes * 60, 0.0);
  std::string second_text = plain_fixed(rest, decimals);
  if (trim) second_text = trimmed(second_text);
  // Chosen by value, as "5.25" and "5" differ in length; a rest a hair below 10 already prints as
  // "10" and gets no zero.
  if (rest < 10 - 1e-9) second_text = "0" + second_text;
  return two_digits(hours) + ":" + two_digits(minutes) + ":" + second_text;
}

namespace {

using std::chrono::December;
using std::chrono::January;
using std::chrono::last;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// The days std::chrono can give a date, years -32767 to 32767.
constexpr long long earliest_date = sys_days{year::min() / January / 1}.time_since_epoch().count();
constexpr long long latest_date = sys_days{year::max() / December / last}.time_since_epoch().count();

}  // namespace

std::string date_text(long long days) {
  const year_month_day date{sys_days{std::chrono::days{days}}};
  const int year_number = static_cast<int>(date.year());
  std::string year_text = std::to_string(year_number);
  // The year 987 becomes "0987"; a negative year is left unpadded.
  if (year_number >= 0 && year_text.size() < 4) year_text.insert(0, 4 - year_text.size(), '0');
  return year_text + "-" + two_digits(static_cast<unsigned>(date.month())) + "-" +
         two_digits(static_cast<unsigned>(date.day()));
}

std::string day_text(double day, const std::optional<long long>& first_day) {
  // Beyond the calendar's years (an absurd time, but an export can say so)
  // only the days on are meaningful.
  if (first_day && std::fabs(day) < 1e9) {
    // The bound on day comes before the cast, which is undefined for a double beyond the range of
    // long long.
    const long long date = *first_day + static_cast<long long>(day);
    if (date >= earliest_date && date <= latest_date) return date_text(date);
  }
  if (day == 0) return {};
  std::string text = day > 0 ? "+" : "";
  text += plain_fixed(day, 0);
  text += std::fabs(day) == 1 ? " day" : " days";
  return text;
}

std::string minutes_and_seconds(double seconds, int decimals, bool trim) {
  const double rounded = rounded_to(seconds, decimals);
  // 37425.25 s gives 623 min and a rest of 45.25 s.
  const double minutes = std::floor(rounded / 60 + 1e-12);
  const double rest = std::max(rounded - minutes * 60, 0.0);
  const std::string second_text = plain_fixed(rest, decimals);
  return plain_fixed(minutes, 0) + " min " + (trim ? trimmed(second_text) : second_text) + " s";
}

namespace {

// A time in a sentence, to the millisecond, as the clock shows it and as
// the data file and the control file count it.
std::string time_in_note(double seconds) { return time_of_day_text(seconds, 3, true); }

}  // namespace

std::pair<std::string, std::string> times_in_note(double from, double to, const std::optional<long long>& first_day) {
  // Split at the three decimals time_in_note prints, so that a time rounded up to midnight carries
  // the new day.
  const double from_day = split_clock(from, 3).day;
  const double to_day = split_clock(to, 3).day;
  const auto with_day = [&](double seconds, double day, bool show) {
    const std::string text = time_in_note(seconds);
    const std::string day_of = day_text(day, first_day);
    if (!show || day_of.empty()) return text;
    return text + (first_day ? " on " : " ") + day_of;
  };
  return {with_day(from, from_day, !first_day || from_day != to_day), with_day(to, to_day, true)};
}

std::string clock_label(double seconds, int decimals) { return time_of_day_text(seconds, decimals, false); }

std::string day_label(double seconds, int decimals, const std::optional<long long>& first_day) {
  return day_text(split_clock(seconds, decimals).day, first_day);
}

std::string minutes_label(double seconds, int decimals) { return minutes_and_seconds(seconds, decimals, false); }

}  // namespace chansplit
