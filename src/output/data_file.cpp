#include "output/data_file.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "output/sample_field.hpp"

namespace chansplit {
StreamedDataFile::StreamedDataFile(std::unique_ptr<OutputFile> file, std::string first_line, bool for_panel)
    : file_(std::move(file)), first_line_(std::move(first_line)) {
  if (for_panel) extremes_ = std::make_unique<TraceBuckets>();
  file_->write_line(first_line_);
  file_->write_line(std::string(description_line_length, ' '));
}

long long StreamedDataFile::samples_at() const {
  return static_cast<long long>(first_line_.size() + description_line_length + 2 * line_end.size());
}

void StreamedDataFile::add(const WholeSample* samples, long long count) {
  write_sample_lines(*file_, samples, count);
  if (extremes_) extremes_->add(samples, count);
  samples_ += count;
}

long long StreamedDataFile::reserve(long long count) {
  file_->write_at(0, {});  // what is buffered goes out first
  const long long first = samples_;
  samples_ += count;
  return first;
}

void StreamedDataFile::write_samples_at(long long first, const WholeSample* samples, long long count,
                                        Scratch<char>& text) const {
  char* const lines = text.room(static_cast<std::size_t>(count * sample_line_size) + 16);
  const char* const end = put_sample_lines(samples, count, lines);
  const std::lock_guard turn(positioned_writes_);
  file_->write_at(samples_at() + first * sample_line_size, {lines, static_cast<std::size_t>(end - lines)});
}

void StreamedDataFile::cut_back(long long samples) {
  if (samples >= samples_) return;
  file_->truncate(samples_at() + samples * sample_line_size);
  samples_ = samples;
  if (extremes_)
    extremes_->cut_back(samples, [this](long long from, WholeSample* out, long long n) { read_samples(from, out, n); });
}

TraceSummary StreamedDataFile::panel(std::string_view file_name, std::string_view station_text, double interval,
                                     double start_seconds) {
  const ReadSamples read = [this](long long from, WholeSample* out, long long n) { read_samples(from, out, n); };
  if (extremes_) return extremes_->summarise(file_name, station_text, interval, start_seconds, read);
  long long from = 0;
  return summarise_trace_in_shares(file_name, station_text, samples_, interval, start_seconds,
                                   [&](WholeSample* out, long long n) {
                                     read(from, out, n);
                                     from += n;
                                   });
}

void StreamedDataFile::complete(const std::string& first_line, std::string_view description_line) {
  if (first_line.size() != first_line_.size()) {
    move_sample_lines(static_cast<long long>(first_line.size()) - static_cast<long long>(first_line_.size()));
    std::string head = first_line;  // both lines' ends move too
    head.append(line_end).append(description_line).append(line_end);
    file_->write_at(0, head);
    first_line_ = first_line;
    return;
  }
  if (first_line != first_line_) {
    file_->write_at(0, first_line);
    first_line_ = first_line;
  }
  file_->write_at(static_cast<long long>(first_line_.size() + line_end.size()), description_line);
}

// The sample lines moved by `by` bytes within the file, in shares from the
// end where they move on and from the start where they move back, so that
// no share is written over before it is read: the file needs no more room
// than it will take, where a second copy of it would need twice that.
void StreamedDataFile::move_sample_lines(long long by) {
  const long long from = samples_at();
  const long long bytes = samples_ * sample_line_size;
  std::vector<char>& share = read_back_;
  share.resize(OutputFile::max_reserve);
  // The room at the end taken before any share moves into it (positioned,
  // as pieces written where they stand may have left the end there).
  if (by > 0) file_->write_at(from + bytes, std::string(static_cast<std::size_t>(by), ' '));
  for (long long done = 0; done < bytes;) {
    const long long size = std::min<long long>(bytes - done, static_cast<long long>(share.size()));
    const long long at = by > 0 ? from + bytes - done - size : from + done;
    const std::size_t got = file_->read_at(at, share.data(), static_cast<std::size_t>(size));
    std::memset(share.data() + got, ' ', static_cast<std::size_t>(size) - got);  // only an output that keeps nothing
    file_->write_at(at + by, std::string_view(share.data(), static_cast<std::size_t>(size)));
    done += size;
  }
  if (by < 0) file_->truncate(from + by + bytes);
}

void StreamedDataFile::read_samples(long long from, WholeSample* out, long long count) {
  constexpr long long share_lines = OutputFile::max_reserve / sample_line_size;
  std::vector<char>& text = read_back_;
  text.resize(static_cast<std::size_t>(share_lines * sample_line_size));
  while (count > 0) {
    const long long lines = std::min(count, share_lines);
    const auto bytes = static_cast<std::size_t>(lines * sample_line_size);
    const std::size_t got = file_->read_at(samples_at() + from * sample_line_size, text.data(), bytes);
    std::memset(text.data() + got, ' ', bytes - got);
    for (long long i = 0; i < lines; ++i) out[i] = read_sample_field(text.data() + i * sample_line_size);
    out += lines;
    from += lines;
    count -= lines;
  }
}

}  // namespace chansplit
