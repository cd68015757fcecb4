// The straightforward way to do chansplit's conversion, as a yardstick for the
// benchmark: std::getline, std::strtod and std::ofstream with std::setw. It
// follows the same layout rules for well-formed exports (no checks, no
// temporary files), so its files can be compared with chansplit's.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The text behind the first mark, or the whole text when the mark is missing.
std::string after(const std::string& text, char mark) {
  const auto at = text.find(mark);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// The last three characters of the last word, or all of a shorter one; a value without words gives
// an empty key.
std::string key_of(const std::string& value) {
  std::istringstream words(value);
  std::string word, last;
  while (words >> word) last = word;
  return last.size() > 3 ? last.substr(last.size() - 3) : last;
}

// strtod stops at the colon, so each step reads one number and then cuts it off. 10:14:59.990 sets
// minutes_of_day to 614 and returns 59.99, the seconds within the minute.
double seconds_of(const std::string& line, double& minutes_of_day) {
  std::string t = after(line, '_');
  const double h = std::strtod(t.c_str(), nullptr);
  t = after(t, ':');
  const double m = std::strtod(t.c_str(), nullptr);
  t = after(t, ':');
  minutes_of_day = h * 60 + m;
  return std::strtod(t.c_str(), nullptr);
}

// For a value that isn't negative, a blank takes the place of the sign and a leading 0. loses its
// zero: 0.01 becomes a blank and .01.
std::string number(double v) {
  std::ostringstream out;
  out << std::setprecision(15) << v;
  std::string s = out.str();
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  return (v < 0 ? "" : " ") + s;
}

// One channel's blocks joined: start comes from the first block, end from the latest one read.
struct Set {
  std::string key, station, start, end;
  double interval = 0;
  std::vector<double> samples;
};

struct Run {
  std::string base;
  std::ofstream par;
  std::vector<std::string> names;
  // latest and earliest begin at opposite ends of the day, so the first set's times take their
  // place; further sets narrow them to the window all sets share.
  double latest = 0, earliest = 86400, sm = 0, ss = 0, em = 0, es = 0;

  // Writes the set's file and its fil line, narrows the shared window and empties samples, by
  // which main knows that the next block begins a new set.
  void finish(Set& set) {
    double start_minutes, end_minutes;
    const double start_seconds = seconds_of(set.start, start_minutes);
    const double end_seconds = seconds_of(set.end, end_minutes);
    latest = std::max(latest, start_minutes * 60 + start_seconds);
    earliest = std::min(earliest, end_minutes * 60 + end_seconds);
    sm = std::trunc(latest / 60);
    // Rounding to milliseconds removes what the binary subtraction leaves behind; an earliest end
    // of 14:59:59.990 gives em 899 and es 59.99.
    ss = std::round((latest - sm * 60) * 1000) / 1000;
    em = std::trunc(earliest / 60);
    es = std::round((earliest - em * 60) * 1000) / 1000;
    const std::string name = base + "." + set.key;
    par << "fil  " << name << " " << base << "w." << set.key << "\n";
    names.push_back(base + "w." + set.key);
    std::ofstream out(name);
    out << "Taurus data   " << set.station << set.start << "\n";
    std::string line2 = "          (f10.0)                       ";
    std::ostringstream fields;
    fields << std::fixed << std::setprecision(1) << std::setw(10) << start_minutes << std::setprecision(3)
           << std::setw(10) << start_seconds;
    line2 += fields.str();
    const std::string count = number(static_cast<double>(set.samples.size()));
    const std::string interval = number(set.interval);
    // Overwriting in place keeps the length, so the start time behind stays in its columns.
    line2.replace(0, count.size(), count);
    line2.replace(30, interval.size(), interval);
    out << line2 << "\n";
    for (const double v : set.samples) out << std::setw(9) << static_cast<long long>(std::round(v)) << ".\n";
    set.samples.clear();
  }
};

}  // namespace

int main() {
  Run run;
  std::cout << "Name des Datenfiles *.txt, nur *:     ";
  std::getline(std::cin, run.base);
  std::ifstream in(run.base + ".txt");
  run.par.open(run.base + ".par");
  Set set;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("StnLocChn:") == std::string::npos) continue;
    const std::string value = after(line, ':');
    const std::string key = key_of(value);
    // The set is finished before its key is overwritten, since finish builds the file names from
    // set.key.
    if (key != set.key && !set.samples.empty()) run.finish(set);
    set.key = key;
    set.station = value;
    std::vector<std::string> header(29);
    for (auto& h : header) std::getline(in, h);
    set.interval = 1 / std::strtod(after(header[15], ':').c_str(), nullptr);
    if (set.samples.empty()) set.start = header[22];
    set.end = header[23];
    const long count = std::strtol(after(header[24], ':').c_str(), nullptr, 10);
    // The last line holds the remainder, possibly nothing: 7 samples are read as 5 and 2, 10 as 5,
    // 5 and 0.
    for (long lines = count / 5 + 1, i = 0; i < lines; ++i) {
      std::getline(in, line);
      const int here = i < count / 5 ? 5 : static_cast<int>(count % 5);
      const char* p = line.c_str();
      for (int k = 0; k < here; ++k) {
        set.samples.push_back(std::strtod(p, nullptr));
        if (const char* comma = std::strchr(p, ',')) p = comma + 1;
      }
    }
  }
  // No further key follows the last set to finish it.
  if (!set.samples.empty()) run.finish(set);
  run.par << "twi " << number(run.sm) << number(run.ss) << number(run.em) << number(run.es) << "\n";
  run.par << "end  frei\n";
  std::ofstream plp(run.base + ".plp");
  plp << "1," << number(static_cast<double>(run.names.size())) << ", 30, 20, 0, 0.8; \n";
  for (const auto& name : run.names) plp << name << "\n";
  return 0;
}
