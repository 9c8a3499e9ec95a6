/*
 * Turns a fault report into lines of text on a given stream. Each fault the report kept becomes
 * one line holding its place and a phrase for its kind, and a closing line counts those that were
 * not kept.
 */
#include "command_line/fault_messages.hpp"

namespace console {
namespace {

std::string_view what(qpconv::Fault kind) {
  switch (kind) {
    case qpconv::Fault::bad_escape:
      return "'=' followed neither by two hexadecimal digits nor by the line end";
    case qpconv::Fault::lowercase_hex:
      return "lowercase hexadecimal digit in an escape";
    case qpconv::Fault::bad_byte:
      return "byte other than printable ASCII, space and tab";
    case qpconv::Fault::trailing_blank:
      return "white space at the end of the line";
    case qpconv::Fault::long_line:
      return "line longer than 76 characters";
    case qpconv::Fault::unknown_encoding:
      return "encoded-word of an encoding other than Q and B";
    case qpconv::Fault::bad_base64:
      return "encoded-word whose text is not base64";
    case qpconv::Fault::bad_word_escape:
      return "'=' in an encoded-word followed by no two hexadecimal digits";
    case qpconv::Fault::unclosed_word:
      return "encoded-word without its closing '?='";
    case qpconv::Fault::long_word:
      return "encoded-word longer than 75 characters";
  }
  // The switch has no default, so a compiler can warn when a new kind lacks its phrase; a value
  // outside the list still gets a word.
  return "fault";
}

}  // namespace

bool tell_faults(const FaultReport& report, std::string_view name, std::ostream& out) {
  for (const auto& found : report.first()) {
    out << "qpconv: " << name << ':' << found.line << ':' << found.column << ": "
        << what(found.kind) << '\n';
  }
  // Counting 12 faults with 10 in first() leaves 2 to mention.
  const auto more = report.count() - report.first().size();
  if (more > 0) out << "qpconv: " << name << ": " << more << " more faults\n";
  return report.count() > 0;
}

}  // namespace console
