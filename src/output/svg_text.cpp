/*
 * Appends SVG elements to one growing string, from which flush moves the finished lines to the
 * file. rect, line and text_line let open write the start of the tag, then close it themselves
 * with a newline, which makes the element ready for flush. Attributes and contents go in as given,
 * so text that may hold markup characters has to pass through xml_text first.
 */
#include "output/svg_text.hpp"

#include "io/number_text.hpp"
#include "io/text.hpp"

namespace chansplit {

void SvgText::flush() {
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;
    file_.write_line(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  // rest is now the unfinished last line, which stays for later: of "a\nbc", "a" is written and
  // "bc" kept.
  text.erase(0, text.size() - rest.size());
}

void SvgText::open(std::string_view name, std::initializer_list<std::pair<std::string_view, double>> coordinates,
                   std::string_view attributes) {
  text += '<';
  text += name;
  for (const auto& [attribute, value] : coordinates) {
    text += ' ';
    text += attribute;
    text += "=\"";
    append_plain_fixed(text, value, 1);
    text += '"';
  }
  if (!attributes.empty()) text += ' ';
  text += attributes;
}

void SvgText::text_line(double x, double y, std::string_view attributes, std::string_view content) {
  open("text", {{"x", x}, {"y", y}}, attributes);
  text += '>';
  text += content;
  text += "</text>\n";
}

void SvgText::rect(double x, double y, double width, double height, std::string_view attributes) {
  open("rect", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}, attributes);
  text += "/>\n";
}

void SvgText::line(double x1, double y1, double x2, double y2, std::string_view attributes) {
  open("line", {{"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}}, attributes);
  text += "/>\n";
}

void append_short(std::string& out, double value) {
  append_plain_fixed(out, value, 1);
  // "12.0" becomes "12", while "12.5" stays; only the end of out is looked at, so what stood there
  // before is kept.
  if (out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
}

std::string xml_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // Upper case: among the label's words "\x1B" stands out as a code.
  const auto escaped_byte = [&](unsigned char byte) { append_escaped_byte(text, byte, HexCase::upper); };
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte
    // below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '<') {
      text += "&lt;";
    } else if (c == '>') {
      text += "&gt;";
    } else if (c == '&') {
      text += "&amp;";
    } else if (c == '"') {
      text += "&quot;";
    } else if (byte < 0x20 || byte == 0x7f) {
      escaped_byte(byte);  // XML 1.0 cannot hold these even as references; DEL it can, but shows nothing
    } else if (byte < 0x80) {
      text += c;
    } else {
      // The byte 0xE9 gives 233 and so "&#233;"; a result of 0 marks a byte without a character.
      const auto code = static_cast<unsigned>(windows_1252_character(byte));
      if (code == 0)
        escaped_byte(byte);
      else
        text += "&#" + std::to_string(code) + ";";
    }
  }
  return text;
}

}  // namespace chansplit
