// The SVG writer of the quick look: elements built as text and written out
// line by line, and export text as XML.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "io/files.hpp"

namespace chansplit {

// Builds the SVG text and writes out its complete lines now and then, so
// the picture never holds more than a panel's text.
class SvgText {
 public:
  explicit SvgText(OutputFile& file) : file_(file) {}
  std::string text;

  // One write_line a line, so the file has the platform's line ends like every other.
  void flush();

  // "<name a="v" ... attributes": each coordinate with one decimal, then the
  // element's other attributes as given.
  void open(std::string_view name, std::initializer_list<std::pair<std::string_view, double>> coordinates,
            std::string_view attributes);
  void text_line(double x, double y, std::string_view attributes, std::string_view content);
  void rect(double x, double y, double width, double height, std::string_view attributes);
  void line(double x1, double y1, double x2, double y2, std::string_view attributes);

 private:
  OutputFile& file_;
};

// plain_fixed to one decimal, without a trailing ".0": the trace's coordinates.
void append_short(std::string& out, double value);

// Plain SVG 1.1 in 7-bit text: the XML text of 8-bit export text, taken as
// Windows-1252: letters become character references, control bytes (and the
// five bytes Windows-1252 leaves undefined) "\xNN".
std::string xml_text(std::string_view bytes);

}  // namespace chansplit
