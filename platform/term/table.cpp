/*
 * Lays out rows of cells as aligned text. RenderTable works in two passes: the first checks the
 * shape of the rows and finds the column widths, the second draws the rows, the header rule and,
 * if asked, the box. PrintTable renders the whole table before it prints, so a failure leaves no
 * partial output.
 */
#include "platform/term/table.h"

#include <algorithm>

#include "platform/errors/format.h"
#include "platform/term/box.h"
#include "platform/term/style.h"
#include "platform/term/width.h"

namespace platform::term {

std::expected<std::string, errors::Error> RenderTable(const std::vector<std::vector<std::string>>& rows,
                                                      const TableOptions& options, bool color) {
  if (rows.empty()) return std::string();
  const size_t columns = rows.front().size();
  if (columns == 0) return std::unexpected(errors::New("table rows have no cells"));
  std::vector<size_t> widths(columns, 0);
  // Widths are final only after the last row, so nothing is drawn in this loop. Cells of 2 and 4
  // columns give a width of 4, and the shorter one later gets two blanks.
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != columns) {
      return std::unexpected(errors::Errorf("table row %d has %d cells, expected %d", r + 1, rows[r].size(), columns));
    }
    for (size_t c = 0; c < columns; ++c) {
      if (rows[r][c].find_first_of("\r\n") != std::string::npos) {
        return std::unexpected(errors::Errorf("table cell in row %d, column %d contains a line break", r + 1, c + 1));
      }
      widths[c] = std::max(widths[c], DisplayWidth(rows[r][c]));
    }
  }

  auto render_row = [&](const std::vector<std::string>& row, bool header) {
    std::string line;
    for (size_t c = 0; c < columns; ++c) {
      if (c > 0) line += options.separator;
      // Painting before padding keeps the alignment, because PadRight measures display width and
      // escapes count as 0 columns. The padding blanks stay outside the bold style.
      std::string cell = header ? Paint(row[c], Style{.bold = true}, color) : row[c];
      // The last column is not padded: no trailing blanks.
      line += c + 1 < columns ? PadRight(cell, widths[c]) : cell;
    }
    return line;
  };

  // Replacing character by character keeps the rule as long as the separator: " | " becomes "-+-".
  // Other characters in a custom separator stay as they are.
  std::string rule_joint = options.separator;
  std::replace(rule_joint.begin(), rule_joint.end(), ' ', '-');
  std::replace(rule_joint.begin(), rule_joint.end(), '|', '+');

  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    bool header = options.header_row && r == 0;
    out += render_row(rows[r], header) + "\n";
    if (header) {
      std::string rule;
      for (size_t c = 0; c < columns; ++c) {
        if (c > 0) rule += rule_joint;
        rule.append(widths[c], '-');
      }
      out += rule + "\n";
    }
  }

  if (options.boxed) {
    // There is a newline to remove, since rows is not empty here and each row ends in one.
    out.pop_back();  // the box adds its own line ends
    BoxOptions box;
    box.border_style = DefaultBox().border_style;
    out = RenderBox(out, box, color) + "\n";
  }
  return out;
}

errors::Error PrintTable(IOStreams& io, const std::vector<std::vector<std::string>>& rows,
                         const TableOptions& options) {
  auto text = RenderTable(rows, options, io.ColorEnabled());
  if (!text) return text.error();
  io.Print(*text);
  return {};
}

}  // namespace platform::term
